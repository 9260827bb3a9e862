// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// The calls of a traced run, one a line, as strace shows them with each
// descriptor's path beside it.
class Trace {
 public:
  explicit Trace(const std::filesystem::path& log) {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
      lines_.push_back(line);
    }
  }

  // The first successful call at or after line `from` that `matches`, or npos.
  template <typename Matches>
  std::size_t find(std::size_t from, Matches matches) const {
    for (std::size_t i = from; i < lines_.size(); ++i) {
      if (lines_[i].ends_with("= 0") && matches(lines_[i])) {
        return i;
      }
    }
    return std::string::npos;
  }

  // A call `name` (or its *at form) whose last path names `entry`.
  std::size_t find_call(std::size_t from, std::string_view name, const std::string& entry) const {
    return find(from, [&](const std::string& line) {
      return line.find(name) != std::string::npos &&
             (line.find("/" + entry + '"') != std::string::npos ||
              line.find('"' + entry + '"') != std::string::npos);
    });
  }

  // An fsync or fdatasync of a descriptor open on `folder`.
  std::size_t find_flush(std::size_t from, const std::filesystem::path& folder) const {
    std::string on = folder.string();
    on.insert(0, 1, '<');
    on += ">)";
    return find(from, [&](const std::string& line) {
      return (line.find("fsync(") != std::string::npos ||
              line.find("fdatasync(") != std::string::npos) &&
             line.find(on) != std::string::npos;
    });
  }

  // The first call at or after line `from` that holds every one of
  // `parts` and did not fail, or npos.
  std::size_t find_with(std::size_t from, std::initializer_list<std::string> parts) const {
    for (std::size_t i = from; i < lines_.size(); ++i) {
      const std::string& line = lines_[i];
      if (line.find(" = -1 ") == std::string::npos &&
          std::all_of(parts.begin(), parts.end(), [&](const std::string& part) {
            return line.find(part) != std::string::npos;
          })) {
        return i;
      }
    }
    return std::string::npos;
  }

  const std::string& line(std::size_t i) const { return lines_.at(i); }
  std::size_t size() const { return lines_.size(); }

  // How many calls `name` the trace holds up to and with the first that
  // holds every one of `parts` (strace's `when=` for that call), or 0.
  std::size_t ordinal_of(std::string_view name, std::initializer_list<std::string> parts) const {
    std::size_t calls = 0;
    for (const std::string& line : lines_) {
      if (line.find(std::string(name) + '(') == std::string::npos) {
        continue;
      }
      ++calls;
      if (std::all_of(parts.begin(), parts.end(), [&](const std::string& part) {
            return line.find(part) != std::string::npos;
          })) {
        return calls;
      }
    }
    return 0;
  }

  std::string text() const {
    std::string all;
    for (const std::string& line : lines_) {
      all += line + '\n';
    }
    return all;
  }

 private:
  std::vector<std::string> lines_;
};

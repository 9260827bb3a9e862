// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "no_copy.h"

// The program's arguments as byte strings, the program's name first. On Linux
// they are argv itself; on Windows they are wmain's UTF-16 arguments, each
// turned into UTF-8 without loss.
class CommandLine : NoCopy {
 public:
  CommandLine(int argc, char* argv[]);     // Linux
  CommandLine(int argc, wchar_t* argv[]);  // Windows

  std::span<const char* const> arguments() const { return arguments_; }
  // The index of the first argument from `from` on that is no valid UTF-16
  // (a lone surrogate), which has no UTF-8 form: it stands in arguments()
  // with U+FFFD in the place of what is not valid. Never on Linux.
  std::optional<std::size_t> first_invalid(std::size_t from = 0) const {
    for (const std::size_t i : invalid_) {
      if (i >= from) {
        return i;
      }
    }
    return std::nullopt;
  }

 private:
  std::vector<std::string> texts_;     // the UTF-8 copies, where there are any
  std::vector<const char*> pointers_;  // and pointers to them
  std::span<const char* const> arguments_;
  std::vector<std::size_t> invalid_;  // the indices of those, in order
};

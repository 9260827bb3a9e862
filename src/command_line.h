// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The program's arguments as byte strings, the program's name first. On Linux
// they are argv itself; on Windows they are wmain's UTF-16 arguments, each
// turned into UTF-8 without loss.
class CommandLine {
 public:
  CommandLine(int argc, char* argv[]);     // Linux
  CommandLine(int argc, wchar_t* argv[]);  // Windows
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  std::span<const char* const> arguments() const { return arguments_; }
  // The index of the first argument that is no valid UTF-16 (a lone
  // surrogate), which has no UTF-8 form: it stands in arguments() with
  // U+FFFD in the place of what is not valid. Never on Linux.
  std::optional<std::size_t> first_invalid() const { return first_invalid_; }

 private:
  std::vector<std::string> texts_;     // the UTF-8 copies, where there are any
  std::vector<const char*> pointers_;  // and pointers to them
  std::span<const char* const> arguments_;
  std::optional<std::size_t> first_invalid_;
};

// The run (CODE.cpp), given the command line by the platform's entry: main
// on Linux, wmain on Windows (main-*.cpp).
int jobrunner_main(const CommandLine& command_line);

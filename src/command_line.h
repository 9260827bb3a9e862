// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <span>
#include <string>
#include <vector>

// The program's arguments as byte strings, the program's name first. On Linux
// they are argv itself; on Windows they are the UTF-16 command line split as
// wmain would receive it, each argument turned into UTF-8 without loss.
class CommandLine {
 public:
  CommandLine(int argc, char* argv[]);
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  std::span<const char* const> arguments() const { return arguments_; }

 private:
  std::vector<std::string> texts_;     // the UTF-8 copies, where there are any
  std::vector<const char*> pointers_;  // and pointers to them
  std::span<const char* const> arguments_;
};

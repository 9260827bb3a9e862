// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

// What one run of a program showed: its exit status (or, on Linux, 128 + the
// signal that ended it), what it wrote to stdout and stderr, and how long it
// took.
struct ProgramResult {
  int exit_status = -1;
  std::string out;
  std::string err;
  std::string terminal;  // what the terminal showed, where there was one (Linux)
  double seconds = 0;
};

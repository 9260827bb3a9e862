// SPDX-License-Identifier: Apache-2.0
#include "console.h"

#include <algorithm>
#include <cstdio>
#include <string>

void Console::announce(std::int16_t k) {
  column_ = std::max(0, std::printf("Job Time: %d", k));
  std::fflush(stdout);
}

void Console::report_overrun(std::int16_t k) {
  // The line break starts the line the message stands on.
  column_ = std::max(0, std::printf("\n Error, time taken greater than %d seonds", k) - 1);
}

void Console::complain(std::string_view what, std::string_view why) {
  // Only the terminal shows the two streams on one line; files and pipes
  // keep exactly the bytes written to them.
  const bool glued = column_ > 0 && stdout_and_stderr_share_a_terminal();
  if (glued) {
    std::fflush(stdout);
  }
  std::string line = glued ? "\n" : "";
  line += "jobrunner: ";
  line += what;
  line += ": ";
  line += why;
  line += '\n';
  write_error_line(line);
  if (glued) {
    column_ = 0;  // the error line ended it
  }
}

void Console::flush() { std::fflush(stdout); }

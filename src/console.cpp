// SPDX-License-Identifier: Apache-2.0
#include "console.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

namespace {

// Forgets the errors of earlier calls, so that only the next one's are read.
void forget_errors() {
  errno = 0;
  forget_write_failure();
}

// Writes out what stdout holds, once the C library has taken the text or
// failed to (`taken`); returns the system's code for what kept it from being
// written, or 0 where it was written or its reader went away.
int flush_stdout(bool taken) {
  if (taken) {
    forget_errors();  // only the flush's own count; a failed take left its own
  }
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) {
    return 0;
  }
  const int error = errno != 0 ? errno : EIO;
  std::clearerr(stdout);  // the next message is judged on its own
  // A reader that went away has chosen not to read.
  return reader_went_away(error) ? 0 : system_error_of_write(error);
}

}  // namespace

int write_out(std::string_view text) {
  forget_errors();
  return flush_stdout(std::fwrite(text.data(), 1, text.size(), stdout) == text.size());
}

void Console::announce(std::int16_t k) {
  forget_errors();
  const int shown = std::printf("Job Time: %d", k);
  column_ = std::max(0, shown);
  say_if_lost(Message::announcement, flush_stdout(shown >= 0));
}

void Console::report_overrun(std::int16_t k) {
  // The line break starts the line the message stands on.
  forget_errors();
  const int shown = std::printf("\n Error, time taken greater than %d seonds", k);
  column_ = std::max(0, shown - 1);
  say_if_lost(Message::overrun, flush_stdout(shown >= 0));
}

void Console::say_if_lost(Message message, int error) {
  if (error != 0) {
    complain(message_not_written(message, error));
  }
}

void Console::complain(const FailureLine& failure) {
  // Only the terminal shows the two streams on one line; files and pipes
  // keep exactly the bytes written to them.
  const bool glued = column_ > 0 && stdout_and_stderr_share_a_terminal();
  if (glued) {
    std::fflush(stdout);
  }
  // Built by appending: GCC 12 misreads a literal plus a temporary (-Wrestrict).
  std::string line = glued ? "\n" : "";
  line += error_line(failure);
  write_error_line(line);
  if (glued) {
    column_ = 0;  // the error line ended it
  }
}

void Console::flush() { std::fflush(stdout); }

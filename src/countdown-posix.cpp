// SPDX-License-Identifier: Apache-2.0
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "console.h"
#include "countdown.h"
#include "signals.h"

CountdownTerminal::CountdownTerminal() {
  const char* term = std::getenv("TERM");
  if (isatty(STDERR_FILENO) != 1 || term == nullptr || *term == '\0' ||
      std::strcmp(term, "dumb") == 0) {
    return;
  }
  usable_ = true;
  shows_stdout_ = stdout_and_stderr_share_a_terminal();
  // Saved before any handler can erase.
  write_countdown(countdown_save_cursor);
}

int CountdownTerminal::width() const {
  winsize size{};
  return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

void CountdownTerminal::write(std::string_view bytes) const { write_countdown(bytes); }

// SPDX-License-Identifier: Apache-2.0
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "countdown.h"
#include "signals.h"

namespace {

int width() {
  winsize size{};
  return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

}  // namespace

bool CountdownTerminal::stderr_can_show() {
  const char* term = std::getenv("TERM");
  return isatty(STDERR_FILENO) == 1 && term != nullptr && *term != '\0' &&
         std::strcmp(term, "dumb") != 0;
}

// Saved before any handler can erase.
void CountdownTerminal::begin() const { write_countdown(countdown_save_cursor); }

void CountdownTerminal::show(std::int32_t seconds, int announcement_column) const {
  write_countdown(countdown_frame(seconds, shows_stdout_, announcement_column, width()));
}

void CountdownTerminal::erase() const { write_countdown(countdown_erase); }

// The erase is one fixed sequence, which the handlers write themselves.
CountdownSignals CountdownTerminal::erased_on_signals() const { return {}; }

// SPDX-License-Identifier: Apache-2.0
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "console.h"
#include "countdown.h"

namespace {

constexpr int interrupts[] = {SIGINT, SIGTERM};

// Erases the countdown, then ends the run as the signal would have: its
// default action is back (SA_RESETHAND), and the signal acts once this returns.
extern "C" void erase_and_end(int signal) {
  (void)!::write(STDERR_FILENO, countdown_erase.data(), countdown_erase.size());
  raise(signal);
}

}  // namespace

CountdownTerminal::CountdownTerminal() {
  const char* term = std::getenv("TERM");
  if (isatty(STDERR_FILENO) != 1 || term == nullptr || *term == '\0' ||
      std::strcmp(term, "dumb") == 0) {
    return;
  }
  usable_ = true;
  shows_stdout_ = stdout_and_stderr_share_a_terminal();
  struct sigaction erase {};
  erase.sa_handler = erase_and_end;
  erase.sa_flags = SA_RESETHAND;
  sigemptyset(&erase.sa_mask);
  for (const int signal : interrupts) {
    struct sigaction old {};
    // A signal the run was started with ignored stays ignored.
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
      sigaction(signal, &erase, nullptr);
    }
  }
}

CountdownTerminal::~CountdownTerminal() {
  if (!usable_) {
    return;
  }
  struct sigaction old {};
  for (const int signal : interrupts) {
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == erase_and_end) {
      std::signal(signal, SIG_DFL);
    }
  }
}

namespace {

int width() {
  winsize size{};
  return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

void write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, bytes.data(), bytes.size());
    if (written <= 0) {
      return;  // a countdown that cannot be shown is not worth an error
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

void CountdownTerminal::show(std::int32_t seconds, int announcement_column) const {
  write_all(countdown_frame(seconds, shows_stdout_, announcement_column, width()));
}

void CountdownTerminal::erase() const { write_all(countdown_erase); }

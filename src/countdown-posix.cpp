// SPDX-License-Identifier: Apache-2.0
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "console.h"
#include "countdown.h"

namespace {

// The signals whose default action ends the run; SIGTSTP stops it.
constexpr int endings[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};

// The countdown's signals: while one handler runs, the others wait.
sigset_t countdown_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : endings) {
    sigaddset(&signals, signal);
  }
  sigaddset(&signals, SIGTSTP);
  return signals;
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

// Erases the countdown, then ends the run as the signal would have: its
// default action is back (SA_RESETHAND), and the signal acts once this returns.
extern "C" void erase_and_end(int signal) {
  write_all(countdown_erase);
  raise(signal);
}

// Erases the countdown and stops the run as SIGTSTP would have. Once the run
// is continued, the cursor is saved where it then stands, so that an erase
// before the next frame touches nothing written meanwhile.
extern "C" void erase_and_stop(int) {
  const int saved_errno = errno;
  write_all(countdown_erase);
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction handler {};
  sigaction(SIGTSTP, &stop, &handler);
  // Pending while this handler runs; unblocked, it stops the run here.
  raise(SIGTSTP);
  sigset_t stop_signal;
  sigemptyset(&stop_signal);
  sigaddset(&stop_signal, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop_signal, nullptr);
  write_all(countdown_save_cursor);
  sigaction(SIGTSTP, &handler, nullptr);
  errno = saved_errno;
}

// Installs the handler where the signal is at its default: a signal the run
// was started with ignored stays ignored.
void handle_where_default(int signal, void (*handler)(int), int flags) {
  struct sigaction old {};
  if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  action.sa_mask = countdown_signals();
  sigaction(signal, &action, nullptr);
}

// Gives the signal its default action back where the countdown's handler has it.
void default_where_handled(int signal, void (*handler)(int)) {
  struct sigaction old {};
  if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == handler) {
    std::signal(signal, SIG_DFL);
  }
}

// Holds the countdown's signals for its lifetime, so that no handler erases
// in the middle of a frame; then lets go only of those it held.
class CountdownSignalsHeld {
 public:
  CountdownSignalsHeld() {
    const sigset_t signals = countdown_signals();
    sigset_t old;
    sigprocmask(SIG_BLOCK, &signals, &old);
    sigemptyset(&held_);
    for (const int signal : endings) {
      hold_unless_blocked(signal, old);
    }
    hold_unless_blocked(SIGTSTP, old);
  }
  CountdownSignalsHeld(const CountdownSignalsHeld&) = delete;
  CountdownSignalsHeld& operator=(const CountdownSignalsHeld&) = delete;
  ~CountdownSignalsHeld() { sigprocmask(SIG_UNBLOCK, &held_, nullptr); }

 private:
  void hold_unless_blocked(int signal, const sigset_t& old) {
    if (sigismember(&old, signal) == 0) {
      sigaddset(&held_, signal);
    }
  }

  sigset_t held_{};
};

}  // namespace

CountdownTerminal::CountdownTerminal() {
  const char* term = std::getenv("TERM");
  if (isatty(STDERR_FILENO) != 1 || term == nullptr || *term == '\0' ||
      std::strcmp(term, "dumb") == 0) {
    return;
  }
  usable_ = true;
  shows_stdout_ = stdout_and_stderr_share_a_terminal();
  // Saved before any handler can erase: an erase never goes back to a place
  // that this run did not save.
  write_all(countdown_save_cursor);
  for (const int signal : endings) {
    handle_where_default(signal, erase_and_end, SA_RESETHAND);
  }
  handle_where_default(SIGTSTP, erase_and_stop, SA_RESTART);
}

CountdownTerminal::~CountdownTerminal() {
  if (!usable_) {
    return;
  }
  for (const int signal : endings) {
    default_where_handled(signal, erase_and_end);
  }
  default_where_handled(SIGTSTP, erase_and_stop);
}

namespace {

int width() {
  winsize size{};
  return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

}  // namespace

void CountdownTerminal::show(std::int32_t seconds, int announcement_column) const {
  const CountdownSignalsHeld held;
  write_all(countdown_frame(seconds, shows_stdout_, announcement_column, width()));
}

void CountdownTerminal::erase() const {
  const CountdownSignalsHeld held;
  write_all(countdown_erase);
}

// SPDX-License-Identifier: Apache-2.0
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <utility>

#include "signals.h"

namespace {

// The signals whose default action ends the run; SIGTSTP stops it.
constexpr int endings[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};

std::uint64_t bit(int signal) { return std::uint64_t{1} << (signal - 1); }

// A signal set as bits and back. glibc's internal signals (32 and 33) are no
// members of a set it makes, and its sigprocmask would drop them anyway.
std::uint64_t bits_of(const sigset_t& set) {
  std::uint64_t bits = 0;
  for (int signal = 1; signal <= 64; ++signal) {
    if (sigismember(&set, signal) == 1) {
      bits |= bit(signal);
    }
  }
  return bits;
}

sigset_t set_of(std::uint64_t bits) {
  sigset_t set;
  sigemptyset(&set);
  for (int signal = 1; signal <= 64; ++signal) {
    if ((bits & bit(signal)) != 0) {
      sigaddset(&set, signal);
    }
  }
  return set;
}

// Blocks `signals`; returns those of them that were not blocked before.
std::uint64_t hold(const sigset_t& signals) {
  sigset_t old;
  sigprocmask(SIG_BLOCK, &signals, &old);
  return bits_of(signals) & ~bits_of(old);
}

void let_go(std::uint64_t held) {
  const sigset_t signals = set_of(held);
  sigprocmask(SIG_UNBLOCK, &signals, nullptr);
}

// Sets the signal's disposition to `handler`, with no flags and nothing more
// blocked while a handler runs; returns whether it was ignored before.
bool set_disposition(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  struct sigaction old {};
  sigaction(signal, &action, &old);
  return old.sa_handler == SIG_IGN;
}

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

}  // namespace

StartSignals StartSignals::keep_running_when_writes_fail() {
  StartSignals start;
  // From the kernel directly: glibc's sigprocmask would not give back its
  // internal signals as they were.
  syscall(SYS_rt_sigprocmask, SIG_BLOCK, nullptr, &start.blocked_, sizeof start.blocked_);
  start.pipe_ignored_ = set_disposition(SIGPIPE, SIG_IGN);
  start.file_size_ignored_ = set_disposition(SIGXFSZ, SIG_IGN);
  return start;
}

InterruptsOutlived::InterruptsOutlived(const StartSignals& start)
    : blocked_at_start_(start.blocked_) {
  int_ignored_ = set_disposition(SIGINT, SIG_IGN);
  quit_ignored_ = set_disposition(SIGQUIT, SIG_IGN);
  // What was ignored before the run changed it stays ignored in the child.
  for (const auto& [signal, was_ignored] :
       {std::pair{SIGINT, int_ignored_}, std::pair{SIGQUIT, quit_ignored_},
        std::pair{SIGPIPE, start.pipe_ignored_}, std::pair{SIGXFSZ, start.file_size_ignored_}}) {
    if (!was_ignored) {
      to_default_ |= bit(signal);
    }
  }
}

InterruptsOutlived::~InterruptsOutlived() {
  set_disposition(SIGINT, int_ignored_ ? SIG_IGN : SIG_DFL);
  set_disposition(SIGQUIT, quit_ignored_ ? SIG_IGN : SIG_DFL);
}

void InterruptsOutlived::give_back_to_child() const {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  for (const int signal : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ}) {
    if ((to_default_ & bit(signal)) != 0) {
      sigaction(signal, &default_action, nullptr);
    }
  }
  // Set through the kernel directly: glibc's sigprocmask would leave its two
  // internal signals unblocked.
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &blocked_at_start_, nullptr, sizeof blocked_at_start_);
}

CountdownSignals::CountdownSignals() {
  for (const int signal : endings) {
    handle_where_default(signal, erase_and_end, SA_RESETHAND);
  }
  handle_where_default(SIGTSTP, erase_and_stop, SA_RESTART);
}

CountdownSignals::~CountdownSignals() {
  for (const int signal : endings) {
    default_where_handled(signal, erase_and_end);
  }
  default_where_handled(SIGTSTP, erase_and_stop);
}

InterruptsHeld::InterruptsHeld() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    sigaddset(&signals, signal);
  }
  held_ = hold(signals);
}

InterruptsHeld::~InterruptsHeld() { let_go(held_); }

void write_countdown(std::string_view bytes) {
  const std::uint64_t held = hold(countdown_signals());
  write_all(bytes);
  let_go(held);
}

AllSignalsBlocked::AllSignalsBlocked() {
  sigset_t all;
  sigfillset(&all);
  sigset_t old;
  sigprocmask(SIG_BLOCK, &all, &old);
  old_ = bits_of(old);
}

AllSignalsBlocked::~AllSignalsBlocked() {
  const sigset_t old = set_of(old_);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

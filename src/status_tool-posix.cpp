// SPDX-License-Identifier: Apache-2.0
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>

#include "status_tool.h"

extern char** environ;

namespace {

// Ignores SIGINT and SIGQUIT for its lifetime, as system() does, and knows
// whether each was ignored before.
class InterruptsIgnored {
 public:
  InterruptsIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int_);
    sigaction(SIGQUIT, &ignore, &old_quit_);
  }
  InterruptsIgnored(const InterruptsIgnored&) = delete;
  InterruptsIgnored& operator=(const InterruptsIgnored&) = delete;
  ~InterruptsIgnored() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGQUIT, &old_quit_, nullptr);
  }

  bool was_ignored(int signal) const {
    return (signal == SIGINT ? old_int_ : old_quit_).sa_handler == SIG_IGN;
  }

 private:
  struct sigaction old_int_ {};
  struct sigaction old_quit_ {};
};

// Blocks every signal for its lifetime: between vfork and exec the child
// shares the parent's memory and must run no handler.
class AllSignalsBlocked {
 public:
  AllSignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old_);
  }
  AllSignalsBlocked(const AllSignalsBlocked&) = delete;
  AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;
  ~AllSignalsBlocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_{};
};

}  // namespace

// vfork and execve rather than posix_spawn: glibc's posix_spawn starts the
// child with its two internal signals (32 and 33) ignored, which a program
// started from a shell never has, and it cannot be told otherwise.
int run_status_tool(const std::string& host_path, const StartSignals& start_signals) {
  const InterruptsIgnored interrupts;
  // What the tool gets back at its default: every signal the run changed that
  // was not ignored when it started. The others pass through exec unchanged.
  bool to_default[4] = {};
  const int changed[4] = {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ};
  for (int i = 0; i < 4; ++i) {
    const int signal = changed[i];
    to_default[i] = signal == SIGINT || signal == SIGQUIT ? !interrupts.was_ignored(signal)
                                                          : !start_signals.ignored_at_start(signal);
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);

  char* const argv[] = {const_cast<char*>(host_path.c_str()), nullptr};
  volatile int start_error = 0;  // volatile: written by the vfork child
  pid_t pid = 0;
  {
    const AllSignalsBlocked blocked;
    pid = vfork();
    if (pid == 0) {
      // The child, until exec: only async-signal-safe calls.
      for (int i = 0; i < 4; ++i) {
        if (to_default[i]) {
          sigaction(changed[i], &default_action, nullptr);
        }
      }
      // The mask the program was started with, set through the kernel
      // directly: glibc's sigprocmask would leave its two internal signals
      // unblocked.
      const std::uint64_t mask = start_signals.blocked_at_start();
      syscall(SYS_rt_sigprocmask, SIG_SETMASK, &mask, nullptr, sizeof mask);
      execve(argv[0], argv, environ);
      start_error = errno;  // seen by the parent: vfork shares memory
      _exit(127);
    }
    if (pid < 0) {
      return errno;
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return start_error;
}

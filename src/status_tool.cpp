/*
 * Runs a program by its path and waits for it, while the calling process ignores SIGINT and
 * SIGQUIT. The dispositions found before that are kept for the whole call: they first decide which
 * of the two signals the spawn sets back to default in the child, and are then restored on return,
 * after the wait as after a failed spawn.
 */
#include "status_tool.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>

extern char** environ;

namespace {

// Ignores SIGINT and SIGQUIT for its lifetime and knows which of them the
// tool must get back at their default.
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

  // A signal that was ignored before stays ignored in the tool, as with system().
  sigset_t to_reset() const {
    sigset_t set;
    sigemptyset(&set);
    // An ignored signal stays ignored through exec, so without this entry the tool would not end
    // on Ctrl-C.
    if (old_int_.sa_handler != SIG_IGN) {
      sigaddset(&set, SIGINT);
    }
    if (old_quit_.sa_handler != SIG_IGN) {
      sigaddset(&set, SIGQUIT);
    }
    return set;
  }

 private:
  struct sigaction old_int_ {};
  struct sigaction old_quit_ {};
};

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
};

}  // namespace

int run_status_tool(const std::string& host_path) {
  const InterruptsIgnored interrupts_ignored;
  SpawnAttributes attributes;
  const sigset_t reset = interrupts_ignored.to_reset();
  sigset_t mask;
  // With a null new set this only reads the mask; SIG_SETMASK has no effect.
  sigprocmask(SIG_SETMASK, nullptr, &mask);
  posix_spawnattr_setsigdefault(attributes.get(), &reset);
  posix_spawnattr_setsigmask(attributes.get(), &mask);
  // The set and the mask given above count only with their flags.
  posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  char* const argv[] = {const_cast<char*>(host_path.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawn returns the error number itself, and pid names a child only after 0.
  if (const int error =
          posix_spawn(&pid, host_path.c_str(), nullptr, attributes.get(), argv, environ)) {
    return error;
  }
  int status = 0;
  // A handler that interrupts the wait must not end it: the old dispositions would come back while
  // the tool still runs.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return 0;
}

// SPDX-License-Identifier: Apache-2.0
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "signals.h"
#include "status_tool.h"

extern char** environ;

// vfork and execve rather than posix_spawn: glibc's posix_spawn starts the
// child with its two internal signals (32 and 33) ignored, which a program
// started from a shell never has, and it cannot be told otherwise.
int run_status_tool(const std::string& host_path, const StartSignals& start_signals) {
  const InterruptsOutlived outlived(start_signals);
  char* const argv[] = {const_cast<char*>(host_path.c_str()), nullptr};
  volatile int start_error = 0;  // volatile: written by the vfork child
  pid_t pid = 0;
  {
    const AllSignalsBlocked blocked;
    pid = vfork();
    if (pid == 0) {
      // The child, until exec: only async-signal-safe calls.
      outlived.give_back_to_child();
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

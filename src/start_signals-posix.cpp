// SPDX-License-Identifier: Apache-2.0
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <initializer_list>

#include "start_signals.h"

StartSignals StartSignals::keep_running_when_writes_fail() {
  StartSignals start;
  // From the kernel directly: glibc's sigprocmask would not give back its
  // internal signals as they were.
  syscall(SYS_rt_sigprocmask, SIG_BLOCK, nullptr, &start.blocked_, sizeof start.blocked_);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (const int signal : {SIGPIPE, SIGXFSZ}) {
    struct sigaction old {};
    sigaction(signal, &ignore, &old);
    start.note(signal, old.sa_handler == SIG_IGN);
  }
  return start;
}

// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include <atomic>

#include "signals.h"

namespace {

// Ctrl-C and Ctrl-Break reach every process on the console: the tool ends by
// them, and the run goes on.
BOOL WINAPI outlive_interrupts(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

// The countdown's erase while a CountdownSignals lives: a control handler
// takes no argument, and the handler runs on a thread of its own.
std::atomic<void (*)()> countdown_erase_now{nullptr};

// Erases the countdown on Ctrl-C or Ctrl-Break, then lets the next handler,
// in the end the default one, end the run.
BOOL WINAPI erase_on_interrupt(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    if (void (*const erase)() = countdown_erase_now.load()) {
      erase();
    }
  }
  return FALSE;
}

}  // namespace

// Windows has no SIGPIPE or SIGXFSZ: a failed write returns an error there.
StartSignals StartSignals::keep_running_when_writes_fail() { return {}; }

// A handler function, unlike SetConsoleCtrlHandler(NULL, TRUE), is not
// inherited by the tool.
InterruptsOutlived::InterruptsOutlived(const StartSignals&) {
  SetConsoleCtrlHandler(outlive_interrupts, TRUE);
}

InterruptsOutlived::~InterruptsOutlived() { SetConsoleCtrlHandler(outlive_interrupts, FALSE); }

CountdownSignals::CountdownSignals(void (*erase)()) {
  countdown_erase_now.store(erase);
  SetConsoleCtrlHandler(erase_on_interrupt, TRUE);
}

CountdownSignals::~CountdownSignals() {
  SetConsoleCtrlHandler(erase_on_interrupt, FALSE);
  countdown_erase_now.store(nullptr);
}

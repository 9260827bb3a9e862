// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include "signals.h"

namespace {

// Ctrl-C and Ctrl-Break reach every process on the console: the tool ends by
// them, and the run goes on.
BOOL WINAPI outlive_interrupts(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

// Erases the countdown on Ctrl-C or Ctrl-Break, then lets the next handler,
// in the end the default one, end the run.
BOOL WINAPI erase_on_interrupt(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), countdown_erase.data(),
              static_cast<DWORD>(countdown_erase.size()), &written, nullptr);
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

CountdownSignals::CountdownSignals() { SetConsoleCtrlHandler(erase_on_interrupt, TRUE); }

CountdownSignals::~CountdownSignals() { SetConsoleCtrlHandler(erase_on_interrupt, FALSE); }

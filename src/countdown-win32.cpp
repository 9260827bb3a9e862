// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include "console.h"
#include "countdown.h"

namespace {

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

CountdownTerminal::CountdownTerminal() {
  DWORD mode = 0;
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  // Consoles older than Windows 10 refuse virtual-terminal sequences.
  if (GetConsoleMode(err, &mode) == 0 ||
      SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) {
    return;
  }
  console_mode_ = mode;
  usable_ = true;
  shows_stdout_ = stdout_and_stderr_share_a_terminal();
  SetConsoleCtrlHandler(erase_on_interrupt, TRUE);
}

CountdownTerminal::~CountdownTerminal() {
  if (usable_) {
    SetConsoleCtrlHandler(erase_on_interrupt, FALSE);
    SetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), static_cast<DWORD>(console_mode_));
  }
}

int CountdownTerminal::width() const {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) == 0) {
    return 80;
  }
  return info.srWindow.Right - info.srWindow.Left + 1;
}

void CountdownTerminal::write(std::string_view bytes) const {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()),
            &written, nullptr);
}

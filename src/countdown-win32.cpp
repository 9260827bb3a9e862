// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include "console.h"
#include "countdown.h"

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
}

CountdownTerminal::~CountdownTerminal() {
  if (usable_) {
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

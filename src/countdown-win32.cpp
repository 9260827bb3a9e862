// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include <mutex>

#include "countdown.h"
#include "signals.h"
#include "wide_text.h"

// The console API draws the countdown into the screen buffer beside the
// cursor and never moves it: what follows the wait starts where the
// announcement ended, on every console. (Wine's console takes
// virtual-terminal sequences but counts their bytes as characters, so its
// cursor runs ahead of the screen and the tool's first line wraps early.)

namespace {

// The Ctrl-C handler runs on a thread of its own: drawing and erasing take
// turns.
std::mutex& drawing() {
  static std::mutex turns;
  return turns;
}

// Blanks from the cursor to the end of its line, where the countdown stands.
void erase_at_cursor() {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(err, &info) == 0 || info.dwSize.X <= info.dwCursorPosition.X) {
    return;
  }
  DWORD written = 0;
  FillConsoleOutputCharacterW(err, L' ',
                              static_cast<DWORD>(info.dwSize.X - info.dwCursorPosition.X),
                              info.dwCursorPosition, &written);
}

// The erase on Ctrl-C or Ctrl-Break, before the run ends: the turn is kept
// to the end, so that no frame follows the erasing.
void erase_for_good() {
  drawing().lock();
  erase_at_cursor();
}

}  // namespace

bool CountdownTerminal::stderr_can_show() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  return GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) != 0;
}

// The console API draws at a place of its own choosing: nothing to prepare.
void CountdownTerminal::begin() const {}

void CountdownTerminal::show(std::int32_t seconds, int) const {
  const std::lock_guard turn(drawing());
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(err, &info) == 0) {
    return;
  }
  // The last column of the window stays free, as on a terminal.
  const int width = info.srWindow.Right - info.srWindow.Left + 1;
  const std::wstring text =
      widen(countdown_text(seconds, shows_stdout_, width - info.dwCursorPosition.X - 1));
  erase_at_cursor();
  DWORD written = 0;
  WriteConsoleOutputCharacterW(err, text.data(), static_cast<DWORD>(text.size()),
                               info.dwCursorPosition, &written);
}

void CountdownTerminal::erase() const {
  const std::lock_guard turn(drawing());
  erase_at_cursor();
}

CountdownSignals CountdownTerminal::erased_on_signals() const {
  return CountdownSignals(erase_for_good);
}

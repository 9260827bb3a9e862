// SPDX-License-Identifier: Apache-2.0
#include "countdown.h"

#include <algorithm>
#include <cstdio>

#include "console.h"
#include "run_clock.h"

namespace {

constexpr std::string_view restore_cursor =
    "\x1b"
    "8";
constexpr std::string_view erase_line = "\x1b[K";
constexpr std::string_view dim = "\x1b[2m";
constexpr std::string_view normal = "\x1b[m";
constexpr std::string_view autowrap_off = "\x1b[?7l";
constexpr std::string_view autowrap_on = "\x1b[?7h";

}  // namespace

std::string time_left_text(std::int32_t seconds) {
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
  } else {
    std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
  }
  return text;
}

std::string countdown_text(std::int32_t seconds, bool on_announcement_line, int room) {
  std::string text = on_announcement_line ? " (" + time_left_text(seconds) + " left)"
                                          : "jobrunner: " + time_left_text(seconds) + " left";
  if (static_cast<int>(text.size()) > room) {
    text.resize(static_cast<std::size_t>(std::max(room, 0)));
  }
  return text;
}

std::string countdown_frame(std::int32_t seconds, bool on_announcement_line, int column,
                            int width) {
  // Cut before the last column where the column is known, on the
  // announcement's line. Elsewhere it is not; there the terminal, with
  // autowrap off, cuts what passes its edge instead of wrapping it.
  const int room = width - (on_announcement_line ? column : 0) - 1;
  // Drawn where the cursor stands, after whatever is on the line, and the
  // cursor goes back there, saved: erasing from it takes away this frame, the
  // last one and nothing else. A frame with no room still saves the cursor,
  // so that the erase goes back to a place that a frame saved.
  std::string frame;
  frame += countdown_save_cursor;
  frame += erase_line;
  frame += autowrap_off;
  frame += dim;
  frame += countdown_text(seconds, on_announcement_line, room);
  frame += normal;
  frame += autowrap_on;
  frame += restore_cursor;
  return frame;
}

CountdownTerminal::CountdownTerminal() : usable_(stderr_can_show()) {
  if (usable_) {
    shows_stdout_ = stdout_and_stderr_share_a_terminal();
    begin();
  }
}

bool wait_with_countdown(const RunClock& clock, std::int64_t deadline, std::int32_t seconds,
                         int announcement_column) {
  const CountdownTerminal terminal;
  if (!terminal.usable()) {
    return false;
  }
  const CountdownSignals erased = terminal.erased_on_signals();
  // Each frame is drawn as that many whole seconds are left, and the last
  // sleep ends at the deadline itself.
  for (std::int32_t left = seconds; left > 0; --left) {
    terminal.show(left, announcement_column);
    clock.wait_until(deadline - (left - 1) * nanoseconds_per_second);
  }
  terminal.erase();
  return true;
}

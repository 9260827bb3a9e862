// SPDX-License-Identifier: Apache-2.0
#include "countdown.h"

#include <cstdio>

#include "run_clock.h"

namespace {

constexpr std::int64_t nanoseconds_per_second = 1'000'000'000;
constexpr std::string_view save_cursor =
    "\x1b"
    "7";
constexpr std::string_view restore_cursor =
    "\x1b"
    "8";
constexpr std::string_view dim = "\x1b[2m";
constexpr std::string_view normal = "\x1b[m";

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

std::string countdown_frame(std::int32_t seconds, bool on_announcement_line, int column,
                            int width) {
  std::string text = on_announcement_line ? " (" + time_left_text(seconds) + " left)"
                                          : "jobrunner: " + time_left_text(seconds) + " left";
  // The last column stays free: a character there would wrap the line.
  const int room = width - (on_announcement_line ? column : 0) - 1;
  if (room <= 0) {
    return std::string(countdown_erase);
  }
  if (static_cast<int>(text.size()) > room) {
    text.resize(static_cast<std::size_t>(room));
  }
  std::string frame;
  frame += on_announcement_line ? save_cursor : "\r";
  frame += countdown_erase;
  frame += dim;
  frame += text;
  frame += normal;
  frame += on_announcement_line ? restore_cursor : "\r";
  return frame;
}

bool wait_with_countdown(const RunClock& clock, std::int64_t deadline, std::int32_t seconds,
                         int announcement_column) {
  const CountdownTerminal terminal;
  if (!terminal.usable()) {
    return false;
  }
  // Each frame is drawn as that many whole seconds are left, and the last
  // sleep ends at the deadline itself.
  for (std::int32_t left = seconds; left > 0; --left) {
    terminal.write(
        countdown_frame(left, terminal.shows_stdout(), announcement_column, terminal.width()));
    clock.wait_until(deadline - (left - 1) * nanoseconds_per_second);
  }
  terminal.write(countdown_erase);
  return true;
}

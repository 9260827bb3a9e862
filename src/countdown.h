// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "signals.h"

// While the run waits, a terminal shows how much of the wait is left; when
// the wait ends, nothing of it is left on the screen. It uses the terminal's
// standard control sequences (ECMA-48 and DEC's): erase to the end of the
// line, save and restore the cursor, autowrap off and on, and the dim style,
// which terminals without one ignore. Not erase to the end of the screen: on
// the first line of a screen that is a clear screen, which tmux, for one,
// keeps in its history.

// "m:ss", or "h:mm:ss" from an hour up.
std::string time_left_text(std::int32_t seconds);

// The bytes that show `seconds` left on a terminal `width` columns wide, drawn
// where the cursor stands, never more than fits the line, and that leave the
// cursor where it was, saved (countdown_save_cursor, the place countdown_erase
// goes back to). On the announcement's line the text follows the
// announcement's `column` characters; elsewhere it names the program.
std::string countdown_frame(std::int32_t seconds, bool on_announcement_line, int column, int width);

class RunClock;

// Waits until `clock` shows `deadline`, `seconds` from now, showing the time
// left on stderr once a second. Does nothing and returns false where stderr is
// no terminal that can show it.
bool wait_with_countdown(const RunClock& clock, std::int64_t deadline, std::int32_t seconds,
                         int announcement_column);

// The terminal stderr is on, where it can show the countdown (one source file
// per platform): on Linux one whose TERM is set and not "dumb", on Windows a
// console that takes virtual-terminal sequences.
class CountdownTerminal {
 public:
  // Looks at stderr. Where it can show the countdown, a terminal's cursor is
  // saved at once, so that an erase never goes back to a place that this run
  // did not save.
  CountdownTerminal();
  CountdownTerminal(const CountdownTerminal&) = delete;
  CountdownTerminal& operator=(const CountdownTerminal&) = delete;
#ifdef _WIN32
  // Gives the console back the mode it had.
  ~CountdownTerminal();
#endif

  bool usable() const { return usable_; }
  bool shows_stdout() const { return shows_stdout_; }  // stdout is this terminal too
  int width() const;
  // Writes to stderr whole: no signal's erase comes in the middle of it.
  void write(std::string_view bytes) const;

 private:
  bool usable_ = false;
  bool shows_stdout_ = false;
#ifdef _WIN32
  unsigned long console_mode_ = 0;  // the console's mode before
#endif
};

// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <string>

#include "no_copy.h"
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

// The text that shows `seconds` left, cut to what fits in `room` columns:
// " (m:ss left)" after the announcement, "jobrunner: m:ss left" on a line of
// its own.
std::string countdown_text(std::int32_t seconds, bool on_announcement_line, int room);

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
// per platform): on Linux one whose TERM is set and not "dumb", drawn with the
// frames above; on Windows a console, drawn with the console API, which
// writes at a place in the screen buffer and never moves the cursor.
class CountdownTerminal : NoCopy {
 public:
  // Looks at stderr. Where it can show the countdown, a terminal's cursor is
  // saved at once, so that an erase never goes back to a place that this run
  // did not save.
  CountdownTerminal();

  bool usable() const { return usable_; }
  bool shows_stdout() const { return shows_stdout_; }  // stdout is this terminal too
  // Shows `seconds` left where the cursor is, after the announcement's
  // `announcement_column` characters or on a line of its own, and leaves the
  // cursor there. Drawing is whole: no signal's erase comes in the middle of it.
  void show(std::int32_t seconds, int announcement_column) const;
  // Takes the countdown away.
  void erase() const;
  // While what this returns lives, a signal that ends or stops the run erases
  // the countdown first; after a stop, the next frame draws it again where the
  // cursor then stands.
  CountdownSignals erased_on_signals() const;

 private:
  // Whether stderr is a terminal that can show it, and what it needs before
  // the first frame (one source file per platform).
  static bool stderr_can_show();
  void begin() const;

  bool usable_ = false;
  bool shows_stdout_ = false;
};

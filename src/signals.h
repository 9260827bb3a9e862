// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <string_view>

#include "no_copy.h"

// What the run does with signals (on Windows, with the console's control
// events), in one place: each piece below is taken by the role that needs it,
// for as long as it needs it.

// The dispositions taken at start: the run goes on whatever becomes of its
// output, and the status tool later starts with the signal dispositions and
// the blocked signals the program itself was given.
class StartSignals {
 public:
  // Notes the signals the program was started with blocked, and whether
  // SIGPIPE and SIGXFSZ were ignored, then ignores both, so that a reader
  // that went away or a file-size limit makes a write fail with an error
  // instead of ending the run. Called first thing in main. Windows has no
  // such signals, and this does nothing there.
  static StartSignals keep_running_when_writes_fail();

 private:
  friend class InterruptsOutlived;

#ifndef _WIN32
  // All 64 as the kernel holds them (glibc's two internal ones too): bit
  // n - 1 for signal n.
  std::uint64_t blocked_ = 0;
  bool pipe_ignored_ = false;
  bool file_size_ignored_ = false;
#endif
};

// While the status tool runs: Ctrl-C and Ctrl-Break (on Linux SIGINT and
// SIGQUIT, ignored as system() ignores them) end the tool and not the run.
class InterruptsOutlived : NoCopy {
 public:
  explicit InterruptsOutlived(const StartSignals& start);
  ~InterruptsOutlived();

#ifndef _WIN32
  // What a child gets back, called in it between vfork and exec (only
  // async-signal-safe calls): the default action of every signal the run
  // changed that was not ignored when it started, and the blocked signals it
  // started with. The others pass through exec unchanged.
  void give_back_to_child() const;

 private:
  std::uint64_t to_default_ = 0;  // bit n - 1 for signal n
  std::uint64_t blocked_at_start_ = 0;
  bool int_ignored_ = false;  // before this: put back as it was
  bool quit_ignored_ = false;
#endif
};

// The countdown's marks on the terminal, fixed so that a signal handler can
// write them: save the cursor, as every frame does first; and go back to the
// cursor a frame saved and erase to the end of the line, which takes the last
// frame away and leaves what others wrote before it.
inline constexpr std::string_view countdown_save_cursor =
    "\x1b"
    "7";
inline constexpr std::string_view countdown_erase =
    "\x1b"
    "8\x1b[K";

// While the countdown is shown: a signal that ends the run (SIGINT, SIGTERM,
// SIGQUIT, SIGHUP; on Windows Ctrl-C and Ctrl-Break) erases it first, then
// ends the run as it would have; SIGTSTP erases it and stops the run, and
// once the run is continued the cursor is saved where it then stands, so
// that the next frame draws it again there. A signal the run was started with
// ignored stays ignored.
class CountdownSignals : NoCopy {
 public:
#ifdef _WIN32
  // `erase` takes the countdown away; it runs on the console's own thread
  // for its control events.
  explicit CountdownSignals(void (*erase)());
#else
  // The handlers write countdown_erase to stderr, and countdown_save_cursor
  // after a stop.
  CountdownSignals();
#endif
  // Gives the signals their default action back where this handles them.
  ~CountdownSignals();
};

#ifndef _WIN32

// Holds the signals that end a run from the keyboard or a session's end
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT) while a step runs that must not be cut:
// a held signal acts when this goes.
class InterruptsHeld : NoCopy {
 public:
  InterruptsHeld();
  ~InterruptsHeld();

 private:
  std::uint64_t held_ = 0;  // those not blocked before: bit n - 1 for signal n
};

// Writes the countdown's bytes to stderr whole: its signals are held
// meanwhile, so that no handler erases in the middle of a frame.
void write_countdown(std::string_view bytes);

// Blocks every signal for its lifetime: between vfork and exec the child
// shares the parent's memory and must run no handler.
class AllSignalsBlocked : NoCopy {
 public:
  AllSignalsBlocked();
  ~AllSignalsBlocked();

 private:
  std::uint64_t old_ = 0;
};

#endif

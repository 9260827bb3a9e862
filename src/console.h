// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "failure_line.h"

// The console as a run uses it: the announcement and the overrun message on
// stdout, neither ending its line, and one line on stderr for each error.
// Each message is written out at once; one that stdout cannot take is said
// on stderr, unless its reader went away, and the run goes on.
class Console {
 public:
  // "Job Time: k", shown at once: a long wait follows.
  void announce(std::int16_t k);
  // A line break and " Error, time taken greater than k seonds".
  void report_overrun(std::int16_t k);
  // The error line on stderr. Where stderr is the terminal that stdout is on
  // and stdout's text has left the line open, a line break comes first, so
  // that the error does not read as the announcement's tail.
  void complain(const FailureLine& line);
  // Writes out what stdout holds, before another program writes to the console.
  static void flush();

  // How many characters stdout's text has put on the terminal's current line
  // (0 once an error line has ended it).
  int column() const { return column_; }

 private:
  void say_if_lost(Message message, int error);

  int column_ = 0;  // stdout's last text left the line open after this many
};

// Whether stdout and stderr are one terminal: the same device and inode on
// Linux, the same console on Windows.
bool stdout_and_stderr_share_a_terminal();

// Writes `text` to stdout and out at once. Returns 0 where it was written or
// its reader went away, who has chosen not to read; else the system's code
// for what kept it from being written, for system_error_text.
int write_out(std::string_view text);

// Whether a write to stdout that failed with the C library's `error` failed
// because the reader went away (a pipe closed at its other end). On Windows
// the C library says EINVAL for that, so the system's own error is asked;
// forget_write_failure() clears it before the write.
bool reader_went_away(int error);
void forget_write_failure();
// The system's code for a failed write to stdout that the C library calls
// `error`: errno itself on Linux; on Windows the system's own error, so that
// the line says Windows' words.
int system_error_of_write(int error);

// Writes one whole error line to stderr: on a Windows console as UTF-16, so
// that the console shows any text whatever its code page; elsewhere as the
// UTF-8 bytes.
void write_error_line(std::string_view line);

// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>

// The run goes on whatever becomes of its output, and the status tool starts
// with the signal dispositions and the blocked signals the program itself was
// given.
class StartSignals {
 public:
  // Notes which signals the program was started with blocked, and which of
  // the two below ignored, then ignores SIGPIPE and SIGXFSZ, so that a reader
  // that went away or a file-size limit makes a write fail with an error
  // instead of ending the run. Called first thing in main. Windows has no
  // such signals, and this does nothing there.
  static StartSignals keep_running_when_writes_fail();

  // Whether SIGPIPE or SIGXFSZ was ignored when the program started.
  bool ignored_at_start(int signal) const;
  // The signals blocked when the program started, all 64 as the kernel holds
  // them (glibc's two internal ones too): bit n - 1 for signal n.
  std::uint64_t blocked_at_start() const { return blocked_; }

 private:
  void note(int signal, bool was_ignored);

  std::uint64_t ignored_ = 0;  // bit n - 1 for signal n
  std::uint64_t blocked_ = 0;
};

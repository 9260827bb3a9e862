// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

#include "replace/bounded_wait.h"

// Putting a complete new file in the old one's place on Windows.
// ReplaceFileW keeps the old file's attributes and access list; given a backup
// name, each of its failures leaves the old file under one of two names, so
// that it can always be found and put back.

// The file system calls the swap makes, each returning 0 or a Windows error
// code, and the clock its retries wait on. Tests put in their own to see
// what each outcome leaves.
class SwapCalls : public WaitClock {
 public:
  // ReplaceFileW with a backup name.
  virtual unsigned long replace(const std::wstring& target, const std::wstring& replacement,
                                const std::wstring& backup) = 0;
  // A rename that never takes an existing name, written through to disk.
  virtual unsigned long move(const std::wstring& from, const std::wstring& to) = 0;
  virtual unsigned long remove(const std::wstring& path) = 0;
  virtual bool exists(const std::wstring& path) = 0;
};

// The real calls.
SwapCalls& system_swap_calls();

// What became of a swap: error 0, or the Windows error code of the last
// failure, and whether that failure came of another program (another run)
// putting its file at the target's name, or taking the old one away,
// meanwhile.
struct SwapResult {
  unsigned long error = 0;
  bool replaced_meanwhile = false;
};

// Puts `replacement`, written and closed, at `target`; the old file passes
// through `backup`, which is removed once a file stands at `target`. Retries
// within `waits` (on the calls' clock) where another handle may be in the way
// or another program's file took the target's name meanwhile. A file that
// was not there (or was moved away meanwhile) is not needed: the new one is
// moved in. On failure a file stands at `target` (the old one where it was
// there, or another program's) and the replacement and the backup are
// removed; only where no file could be put at `target` do the old file,
// under `backup`, and the new one stay.
SwapResult swap_into_place(SwapCalls& calls, const std::wstring& target,
                           const std::wstring& replacement, const std::wstring& backup,
                           RetryWaits& waits);

// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

#include "replace/bounded_wait.h"
#include "replace/replace.h"
#include "replace/windows/plan.h"

// Putting a complete new file in the old one's place on Windows.
// ReplaceFileW keeps the old file's attributes and access list; given a backup
// name, each of its failures leaves the old file under one of two names, so
// that it can always be found and put back.

// The file system calls of the swap and of the sweep of leftovers, each
// returning 0 or a Windows error code. Tests put in their own to see what each
// outcome leaves.
class SwapCalls {
 public:
  virtual ~SwapCalls() = default;
  // ReplaceFileW with a backup name.
  virtual unsigned long replace(const std::wstring& target, const std::wstring& replacement,
                                const std::wstring& backup) = 0;
  // A rename that never takes an existing name, written through to disk.
  virtual unsigned long move(const std::wstring& from, const std::wstring& to) = 0;
  virtual unsigned long remove(const std::wstring& path) = 0;
  virtual bool exists(const std::wstring& path) = 0;
  // The names of the entries that `pattern` (a path whose last part may hold
  // wildcards) matches; none where there are none or they cannot be read.
  virtual std::vector<std::wstring> names(const std::wstring& pattern) = 0;
};

// The real calls.
SwapCalls& system_swap_calls();

// The three names of a swap: the file's, the new file's beside it, and the
// one the old file passes through.
struct SwapNames {
  std::wstring target;
  std::wstring replacement;
  std::wstring backup;
};

// What putting back an old file found under the backup name left.
enum class PutBack {
  restored,        // it stands at the target's name again
  newer_in_place,  // another file took the name meanwhile, which is newer: the old one went
  held,            // another program's handle keeps it from being moved or removed for now
  none,            // no old file was there (or it cannot be moved, and stays)
};

// Puts the old file under `names.backup` back at the target's name, where no
// file took that name meanwhile; otherwise removes it, since whatever took the
// name is newer. Every step that finds an old file left aside goes through
// here: after a failed swap, and for what a killed run left. Nothing is
// removed while no file stands at the name.
PutBack put_old_file_back(SwapCalls& calls, const SwapNames& names);

// What became of a swap: error 0, or the Windows error code of the last
// failed try with what it left: as_it_was, or replaced_meanwhile where the
// failure came of another program putting its file at the target's name (or
// taking the old one away) meanwhile.
struct SwapResult {
  unsigned long error = 0;
  Outcome outcome = Outcome::as_it_was;
};

// Puts `names.replacement`, written and closed, at `names.target`, the way
// the plan says first: replacing the old file (which passes through
// `names.backup`, removed once a file stands at the target) or moving the new
// one in where there was none. Each try tells what comes next: another way
// (the old file is gone: the new one is moved in), another program's file in
// place (that one is replaced), a handle in the way (tried again), or a
// failure. Tries again until the last step before the deadline of `waits`,
// which is left for this run's own names: the backup removed once a file
// stands, or after a failure the old file put back. On failure a file stands
// at the target (the old one where it was there, or another program's) and
// the replacement and the backup are removed; only where no file could be put
// at the target do the old file, under the backup name, and the new one stay.
SwapResult swap_into_place(SwapCalls& calls, const SwapNames& names, Way way,
                           const RetryWaits& waits);

// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

#include "no_copy.h"
#include "unique_handle.h"

// A random name beside the file is one run's while that run lives: before it
// makes an entry under the name, it holds a named mutex made from the name's
// path, which Windows closes when the run ends, also when it is killed. The
// backup name of a random name is covered by the same mutex. A later run
// knows by the mutex which entries under random names have no run any more.
class RandomNameClaim : NoCopy {
 public:
  // Claims `path` for this run, giving up any name claimed before. Returns 0,
  // ERROR_FILE_EXISTS where a live run claims that name (also another user's,
  // whose claim this run may not open), or the error that kept it from being
  // claimed.
  unsigned long claim(const std::wstring& path);

 private:
  UniqueHandle mutex_{nullptr};
};

// Whether a run that lives claims the random name `path`. A claim this run
// may not open is another user's run's, which is taken to live; so is one
// that cannot be asked for at all.
bool claimed_by_a_live_run(const std::wstring& path);

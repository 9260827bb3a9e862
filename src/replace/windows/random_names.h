// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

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
  // ERROR_FILE_EXISTS where a live run claims that name, or the error that
  // kept it from being claimed.
  unsigned long claim(const std::wstring& path);

 private:
  UniqueHandle mutex_{nullptr};
};

// Removes what runs that are gone left beside `target`, the file `name` in
// `folder`, under random names: their new files and the old files they moved
// aside. An old file that stands alone, with no file at the target's name,
// goes back to that name instead. Runs call it while they hold the folder's
// lock, so that no two put an old file back.
void clear_random_leftovers(const std::wstring& target, std::string_view folder,
                            std::string_view name);

// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "replace/windows/swap.h"

// What runs that are gone left beside the file, and the one rule for it: an
// old file found aside goes back to the file's name where no file took it
// (put_old_file_back), everything else of theirs is removed. A run killed
// while it swapped leaves the fixed names (under the folder's lock) or random
// names that no live run claims any more; a live run's names are its own.

// Whether a run that lives claims a random name (random_names.h).
using ClaimCheck = std::function<bool(const std::wstring& path)>;

// Clears what gone runs left beside `target`, the file `name` in `folder`
// (which ends with its separator), from one listing of the names beside it,
// through `calls`. Runs call it while they hold the folder's lock, so that no
// two put an old file back. Returns whether the fixed names are free for this
// run: false where something that is not a leftover stands there (a folder,
// a file another program holds open).
bool clear_leftovers(SwapCalls& calls, const ClaimCheck& claimed, const std::wstring& target,
                     std::string_view folder, std::string_view name);

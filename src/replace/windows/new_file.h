// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "replace/windows/random_names.h"
#include "unique_handle.h"

// Writing the new file beside the old one on Windows: made under the fixed
// name where this run may use it, else under a random name claimed first;
// marked for deletion on close until it is complete and flushed, so that a
// run killed meanwhile, whose handles Windows closes, leaves nothing of it.

// The new file, just made: its handle and the name it was made under, or
// the error that kept it from being made under `name`.
struct MadeFile {
  UniqueHandle file{nullptr};
  std::string name;
  DWORD error = 0;
};

// Makes the new file beside `name` in `folder` (which ends with its
// separator), private to this run, with `attributes`: under the fixed name
// where `fixed`, else (or where that is taken) under random names, each
// claimed by `claim` before its file is made.
MadeFile make_new_file(std::string_view folder, std::string_view name, bool fixed, DWORD attributes,
                       RandomNameClaim& claim);

// Writes all of `bytes` to the file and flushes them; 0 or the error.
DWORD write_and_flush(UniqueHandle& file, std::string_view bytes);

using BytesWriter = std::function<DWORD(UniqueHandle&, std::string_view)>;

// Writes `bytes` to the new file `file` holds, just made and private to this
// run, with `write`; once they are written and flushed, the file is kept and
// closed, ready for ReplaceFileW. Returns 0 or the error; on failure the file
// is still marked, and goes with its handle.
DWORD write_new_file(UniqueHandle& file, std::string_view bytes,
                     const BytesWriter& write = write_and_flush);

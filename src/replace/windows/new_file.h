// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <windows.h>

#include <functional>
#include <string_view>

#include "unique_handle.h"

// Writing the new file beside the old one on Windows: marked for deletion on
// close until it is complete and flushed, so that a run killed meanwhile,
// whose handles Windows closes, leaves nothing of it.

// Writes all of `bytes` to the file and flushes them; 0 or the error.
DWORD write_and_flush(UniqueHandle& file, std::string_view bytes);

using BytesWriter = std::function<DWORD(UniqueHandle&, std::string_view)>;

// Writes `bytes` to the new file `file` holds, just made and private to this
// run, with `write`; once they are written and flushed, the file is kept and
// closed, ready for ReplaceFileW. Returns 0 or the error; on failure the file
// is still marked, and goes with its handle.
DWORD write_new_file(UniqueHandle& file, std::string_view bytes,
                     const BytesWriter& write = write_and_flush);

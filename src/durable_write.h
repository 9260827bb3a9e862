// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string_view>

// Linux: the pieces of a write that must survive a power cut, on plain
// descriptors: the bytes written whole, the file flushed, and the folder that
// holds a new name flushed, as a name is on disk only once its folder is.
// Each returns 0 or the system's error code.

int write_all(int fd, std::string_view bytes);

int flush_file(int fd);

// Flushes the entries of `folder`, a descriptor open for reading, or -1
// where the run may not read the folder: that cannot be flushed by itself,
// so the whole file system is, through `inside`, a descriptor of a file or
// folder on it, which carries the folder's entries too.
int flush_folder(int folder, int inside);

// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

// Replaces the file at host_path with `bytes`, keeping what the user set on
// it. A symbolic link there is followed, and the file it names is replaced.
//
// Where it can, it replaces atomically: the bytes go to a new file beside the
// old one, which gets the old one's mode, owner and group (a file that did not
// exist gets 0666 less the umask), is flushed to disk, and takes the old one's
// place in one rename. A reader sees the old file or the new, never a part,
// and a run that fails or is killed leaves the old file as it was and nothing
// beside it.
//
// Where a new file could not be the same file to the user (the old one has
// more than one name, an access list, an owner or group the program may not
// give, or stands in a folder the program may not write), the file is
// rewritten in place instead, under a lock, after room for the bytes is made;
// only then can a reader see a part.
//
// Returns 0 or the system's error code for the step that failed.
int replace_file(const std::string& host_path, std::string_view bytes);

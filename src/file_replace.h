// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

#include "replace_result.h"

// Replaces the file at host_path with `bytes`, keeping what the user set on
// it. A symbolic link there is followed, and the file it names is replaced.
//
// Where it can, it replaces atomically: the bytes go to a new file beside the
// old one, private until complete, which then gets the old one's owner,
// group, mode, access list and extended attributes (a file that did not exist
// gets what a new file gets there), is flushed to disk, and takes the old
// one's place in one rename, which is flushed too. A reader sees the old file
// or the new, never a part, and a run that fails or is killed leaves the old
// file as it was and nothing beside it.
//
// Where a new file could not be the same file to the user (it has other names,
// it is a FIFO or device, the folder may not be written or its entries not
// renamed, or the file has an owner, group, set-group-ID bit or attribute a
// new file could not be given), the file is rewritten in place instead, under
// a lock, once the new bytes are known to fit; a reader may then see a prefix
// of the new file, never a mix.
ReplaceResult replace_file(const std::string& host_path, std::string_view bytes);

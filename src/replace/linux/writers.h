// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string_view>

#include "replace/bounded_wait.h"
#include "replace/linux/identity.h"
#include "replace/linux/lookup.h"
#include "replace/replace.h"

// One writer for each way of plan.h, doing that way only. Each says what
// became of it; none calls another. A new file beside that refuses what it
// must be given ends with Outcome::another_way, for the door to plan again;
// a file that changed under the run, with Outcome::replaced_meanwhile.

// Way::beside: a new file beside the old one, private until complete, given
// `identity`, flushed, renamed over the old one, and the folder flushed.
ReplaceResult write_beside(const Found& found, const Credentials& run, const Identity& identity,
                           std::string_view bytes, RetryWaits& waits);

// Way::new_file: no file there; one made as the shell's `>` makes it.
ReplaceResult write_new_file(const Found& found, std::string_view bytes);

// Way::stream: a FIFO or device, written as it is.
ReplaceResult write_stream(const Found& found, std::string_view bytes);

// Way::in_place: the regular file itself, rewritten under its lock once the
// new bytes are known to fit, and once the name is known to name it still
// after the waits for its lease and its lock (`fsuid` looks again).
ReplaceResult rewrite_in_place(const Found& found, uid_t fsuid, std::string_view bytes,
                               RetryWaits& waits);

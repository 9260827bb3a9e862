// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

// What names a run among all runs since the machine last started, as its
// entries beside the file carry it (temporary_name.h): the boot (its first
// 16 hexadecimal digits), the run's PID namespace, its process ID and the
// process's start time in clock ticks, "0affd18ba5cb4be0-4026531836-4242-987".
// By it a later run tells a gone run's leftover from a live run's file,
// whatever path each reached the folder by.

// This run's mark, or "" where /proc cannot tell it.
std::string mark_of_this_run();

// Whether the run `mark` names is known to be gone: it ran since this boot,
// in this run's PID namespace, and no process of its ID has its start time
// now. A run of another machine, or another namespace, is never known gone.
bool known_gone(std::string_view mark);

// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

#include "replace/windows/plan.h"

// The one look at the submit file's path on Windows, before anything is
// written: its attributes, where the path leads (a symbolic link on the way
// is followed, as opening the file follows it; Wine shows a Unix link to a
// file as a plain file, so only the opened file's final path tells), and
// what stands in the way of a missing folder.
Look look_at(const std::string& host_path);

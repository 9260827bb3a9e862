// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <windows.h>

#include <string>

#include "replace/replace.h"

// How the submit file is written on Windows, decided from one look at it: the
// one decision of the replacement. Everything here is pure: the look's system
// calls are in look.h.

// What the look found at the file's path.
struct Look {
  std::string path;                            // the path the run was given
  DWORD attributes = INVALID_FILE_ATTRIBUTES;  // of the file the path leads to
  DWORD error = 0;                             // why there are none: the system's error code
  std::string final_path;  // where the path leads, as the opened file tells; "" where that is
                           // the path itself (no link on the way)
  DWORD link_error = 0;    // a link whose file could not be opened: why
  std::string in_the_way;  // a file where a folder of the path belongs, or ""
};

// Every way the file can be written, one writer each (swap.h).
enum class Way {
  replace,  // a new file beside the old one, put in its place with ReplaceFileW
  move_in,  // no file there: the new file moved to the name
  refused,  // nothing is written
};

struct Plan {
  Way how = Way::replace;
  // The file written: the path, or where a link on it leads, so that the
  // link stays and the file it names is replaced in its own folder.
  std::string target;
  // The attributes the new file is made with: the old file's that the user
  // set, which ReplaceFileW does not keep.
  DWORD new_attributes = FILE_ATTRIBUTE_NORMAL;
  // For a refusal: what the error line says.
  ReplaceResult refusal;
};

Plan plan_replacement(const Look& look);

// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

#include "dos_path.h"
#include "replace/replace.h"

// The error line of a run whose submit file was not written, as its two
// parts: what failed, naming the step and its object ("cannot make folder
// DIR", "cannot rename NEW to FILE"), and why, the system's words, or the
// file that stands where a folder belongs.
struct FailureLine {
  std::string what;
  std::string why;
};

// A folder of the submit file's that could not be made.
FailureLine folder_not_made(const DriveC& drive, const DriveC::FolderResult& result);

// The submit file at host_file, not written.
FailureLine file_not_written(const DriveC& drive, const std::string& host_file,
                             const ReplaceResult& result);

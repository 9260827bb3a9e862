// SPDX-License-Identifier: Apache-2.0
#include "dos_path.h"

#include <cstdlib>

std::optional<DriveC> DriveC::of_this_host(std::string& why_not) {
  std::optional<DriveC> drive = from_environment(std::getenv("JOBRUNNER_DRIVE_C"),
                                                 std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  if (!drive) {
    why_not = "no drive C: folder: set JOBRUNNER_DRIVE_C or HOME";
  }
  return drive;
}

// Deepest folder first: on most runs every folder exists and one call says so.
int DriveC::make_folder(const std::string& folder, std::size_t keep) {
  const int error = make_one_folder(folder);
  const std::size_t slash = folder.rfind(separator);
  if (!parent_missing(error) || slash == std::string::npos || slash <= keep) {
    return error;
  }
  if (const int parent_error = make_folder(folder.substr(0, slash), keep)) {
    return parent_error;
  }
  return make_one_folder(folder);
}

int DriveC::make_parent_folders(const std::string& host_file) const {
  // A chosen drive C: must exist already, and the drive itself is never made:
  // only the folders inside it are.
  const std::size_t keep = made_on_first_use_ ? 0 : folder_.size();
  const std::size_t slash = host_file.rfind(separator);
  return slash == std::string::npos ? 0 : make_folder(host_file.substr(0, slash), keep);
}

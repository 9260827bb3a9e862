// SPDX-License-Identifier: Apache-2.0
#include "dos_path.h"

#include <cstdlib>

std::optional<DriveC> DriveC::of_this_host(std::string& why_not) {
  return from_environment(std::getenv("JOBRUNNER_DRIVE_C"), std::getenv("XDG_DATA_HOME"),
                          std::getenv("HOME"), why_not);
}

// Deepest folder first: on most runs every folder exists and one call says so.
int DriveC::make_folder(const std::string& folder) const {
  // The folders of the default drive C: hold the user's data, which is private.
  const bool private_folder = folder.size() <= folder_.size();
  const int error = make_one_folder(folder, private_folder);
  const std::size_t slash = folder.rfind(separator);
  if (!parent_missing(error) || slash == std::string::npos) {
    return error;
  }
  // The parent without trailing separators, so that "home//x" cannot make "home/".
  std::size_t parent_end = slash;
  while (parent_end > 1 && folder[parent_end - 1] == separator) {
    --parent_end;
  }
  if (parent_end <= existing_) {
    return error;
  }
  if (const int parent_error = make_folder(folder.substr(0, parent_end))) {
    return parent_error;
  }
  return make_one_folder(folder, private_folder);
}

int DriveC::make_parent_folders(const std::string& host_file) const {
  // The folder that must exist is never made: opening the file then says
  // that it is missing.
  const std::size_t slash = host_file.rfind(separator);
  return slash == std::string::npos || slash <= existing_ ? 0
                                                          : make_folder(host_file.substr(0, slash));
}

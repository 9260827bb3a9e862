// SPDX-License-Identifier: Apache-2.0
#include "dos_path.h"

#include <algorithm>
#include <cstdlib>

#include "file_in_the_way.h"

std::optional<DriveC> DriveC::of_this_host(NoDriveC& why_not) {
  return from_environment(std::getenv("JOBRUNNER_DRIVE_C"), std::getenv("XDG_DATA_HOME"),
                          std::getenv("HOME"), why_not);
}

// Deepest folder first: on most runs every folder exists and one call says so.
DriveC::FolderResult DriveC::make_folder(const std::string& folder) const {
  // The folders of the default drive C: hold the user's data, which is private.
  const bool private_folder = folder.size() <= folder_.size();
  const int error = make_one_folder(folder, private_folder);
  const std::size_t slash = folder.rfind(separator);
  if (!parent_missing(error) || slash == std::string::npos) {
    return {error, error != 0 ? folder : std::string(), {}};
  }
  // The parent without trailing separators, so that "home//x" cannot make "home/".
  std::size_t parent_end = slash;
  while (parent_end > 1 && folder[parent_end - 1] == separator) {
    --parent_end;
  }
  if (parent_end <= existing_) {
    return {error, folder, {}};
  }
  if (FolderResult parent = make_folder(folder.substr(0, parent_end)); parent.error != 0) {
    return parent;
  }
  const int again = make_one_folder(folder, private_folder);
  return {again, again != 0 ? folder : std::string(), {}};
}

DriveC::FolderResult DriveC::make_parent_folders(const std::string& host_file) const {
  // The folder that must exist is never made: opening the file then says
  // that it is missing.
  const std::size_t slash = host_file.rfind(separator);
  if (slash == std::string::npos || slash <= existing_) {
    return {};
  }
  FolderResult made = make_folder(host_file.substr(0, slash));
  if (made.error == 0) {
    return made;
  }
  // A file where a folder belongs is told as it is found now, when the
  // folder could not be made; the folder named is the first it kept from
  // being made.
  made.in_the_way = file_in_the_way(made.folder);
  if (!made.in_the_way.empty() && made.folder.size() > made.in_the_way.size() + 1) {
    made.folder.resize(
        std::min(made.folder.find(separator, made.in_the_way.size() + 1), made.folder.size()));
  }
  return made;
}

std::string DriveC::file_in_the_way(const std::string& host_path) const {
  if (!host_path.starts_with(folder_)) {
    return "";
  }
  return ::file_in_the_way(host_path, folder_.size(), separator, stands_but_not_a_folder);
}

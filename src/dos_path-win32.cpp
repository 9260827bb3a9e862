// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include "dos_path.h"
#include "wide_text.h"

namespace {

// Makes `folder` and the folders above it, deepest first: on most runs every
// folder exists and one call says so. The drive itself ("c:") is never made.
DWORD make_folder(const std::string& folder) {
  if (CreateDirectoryW(widen(folder).c_str(), nullptr) != 0) {
    return 0;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS) {
    return 0;
  }
  const std::size_t slash = folder.rfind('\\');
  if (error != ERROR_PATH_NOT_FOUND || slash == std::string::npos || slash <= 2) {
    return error;
  }
  if (const DWORD parent_error = make_folder(folder.substr(0, slash))) {
    return parent_error;
  }
  return CreateDirectoryW(widen(folder).c_str(), nullptr) != 0 ||
                 GetLastError() == ERROR_ALREADY_EXISTS
             ? 0
             : GetLastError();
}

}  // namespace

std::optional<DriveC> DriveC::from_environment(const char*, const char*, const char*) {
  return DriveC("", false);
}

// Windows finds names in any letter case itself, and runs "x.exe" as named.
std::string DriveC::file_path(std::string_view dos_path) const { return std::string(dos_path); }

std::string DriveC::command_path(std::string_view dos_command) const {
  return std::string(dos_command);
}

int DriveC::make_parent_folders(const std::string& host_file) const {
  const std::size_t slash = host_file.rfind('\\');
  return slash == std::string::npos ? 0 : static_cast<int>(make_folder(host_file.substr(0, slash)));
}

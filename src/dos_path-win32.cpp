// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include "dos_path.h"
#include "wide_text.h"

std::optional<DriveC> DriveC::from_environment(const char*, const char*, const char*, NoDriveC&) {
  return DriveC("c:");
}

// Windows finds names in any letter case itself, and runs "x.exe" as named.
std::string DriveC::file_path(std::string_view dos_path) const { return std::string(dos_path); }

std::string DriveC::command_path(std::string_view dos_command) const {
  return std::string(dos_command);
}

const char DriveC::separator = '\\';

// Windows has no default drive C: folder to make private: every folder made is
// inside c: and takes the security of the folder above.
int DriveC::make_one_folder(const std::string& folder, bool) {
  if (CreateDirectoryW(widen(folder).c_str(), nullptr) != 0) {
    return 0;
  }
  const DWORD error = GetLastError();
  return error == ERROR_ALREADY_EXISTS ? 0 : static_cast<int>(error);
}

bool DriveC::parent_missing(int error) { return error == ERROR_PATH_NOT_FOUND; }

bool DriveC::stands_but_not_a_folder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

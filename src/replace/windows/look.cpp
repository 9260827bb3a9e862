// SPDX-License-Identifier: Apache-2.0
#include "replace/windows/look.h"

#include <windows.h>

#include <string_view>

#include "file_in_the_way.h"
#include "unique_handle.h"
#include "wide_text.h"

namespace {

DWORD attributes_of(const std::string& path) { return GetFileAttributesW(widen(path).c_str()); }

// The path of the file `file` is open on, as a plain DOS path ("" where the
// system cannot tell).
std::string final_path_of(const UniqueHandle& file) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = GetFinalPathNameByHandleW(file.get(), path.data(),
                                                 static_cast<DWORD>(path.size()), VOLUME_NAME_DOS);
    if (size == 0) {
      return {};
    }
    if (size < path.size()) {
      path.resize(size);
      break;
    }
    path.resize(size + 1);
  }
  // "\\?\C:\..." and "\\?\UNC\server\...": the prefixes of a path that skips
  // the system's parsing, which the names made from it need not carry.
  constexpr std::wstring_view long_prefix = L"\\\\?\\";
  constexpr std::wstring_view unc_prefix = L"\\\\?\\UNC\\";
  if (path.starts_with(unc_prefix)) {
    path.replace(0, unc_prefix.size(), L"\\\\");
  } else if (path.starts_with(long_prefix)) {
    path.erase(0, long_prefix.size());
  }
  return narrow(path);
}

bool same_path(const std::string& a, const std::string& b) {
  const std::wstring wide_a = widen(a);
  const std::wstring wide_b = widen(b);
  return CompareStringOrdinal(wide_a.c_str(), static_cast<int>(wide_a.size()), wide_b.c_str(),
                              static_cast<int>(wide_b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

Look look_at(const std::string& host_path) {
  Look look;
  look.path = host_path;
  look.attributes = attributes_of(host_path);
  if (look.attributes == INVALID_FILE_ATTRIBUTES) {
    look.error = GetLastError();
    if (look.error == ERROR_PATH_NOT_FOUND || look.error == ERROR_DIRECTORY) {
      look.in_the_way = file_in_the_way(
          host_path.substr(0, host_path.rfind('\\')), 0, '\\', [](const std::string& path) {
            const DWORD found = attributes_of(path);
            return found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY) == 0;
          });
    }
    return look;
  }
  // Opened for its attributes only, which no other program's sharing keeps
  // from being read.
  const UniqueHandle file(CreateFileW(widen(host_path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) {
    // Windows shows a link itself with its own attributes: one whose file
    // cannot be opened (that names nothing) is not followed.
    if ((look.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      look.link_error = GetLastError();
    }
    return look;
  }
  if (std::string final_path = final_path_of(file);
      !final_path.empty() && !same_path(final_path, host_path)) {
    // The file's own attributes, not the link's.
    look.attributes = attributes_of(final_path);
    look.final_path = std::move(final_path);
    if (look.attributes == INVALID_FILE_ATTRIBUTES) {
      look.error = GetLastError();
    }
  }
  return look;
}

// SPDX-License-Identifier: Apache-2.0
#include "replace/windows/folder_lock.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>

namespace {

// One folder has one name, whatever the letter case or the form of its
// path; a backslash would name a namespace, so it becomes a slash. A path
// too long for a mutex's name is hashed.
std::wstring mutex_name(const std::wstring& folder) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size =
        GetFullPathNameW(folder.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (size == 0) {
      full = folder;
      break;
    }
    const bool fits = size < full.size();
    full.resize(fits ? size : size + 1);
    if (fits) {
      break;
    }
  }
  std::wstring upper(full.size(), L'\0');
  if (!full.empty() &&
      LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, full.c_str(),
                    static_cast<int>(full.size()), upper.data(), static_cast<int>(upper.size()),
                    nullptr, nullptr, 0) == static_cast<int>(full.size())) {
    full = upper;
  }
  for (wchar_t& c : full) {
    c = c == L'\\' ? L'/' : c;
  }
  if (full.size() > 200) {
    std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
    for (const wchar_t c : full) {
      hash = (hash ^ static_cast<std::uint64_t>(c)) * 1099511628211ULL;
    }
    wchar_t hex[20];
    std::swprintf(hex, 20, L"%016llx", static_cast<unsigned long long>(hash));
    full = hex;
  }
  return L"Global\\jobrunner-folder-" + full;
}

}  // namespace

FolderLock::FolderLock(const std::wstring& folder, std::chrono::steady_clock::time_point deadline)
    : mutex_(CreateMutexW(nullptr, FALSE, mutex_name(folder).c_str())) {
  if (!mutex_.valid()) {
    return;
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  const DWORD result =
      WaitForSingleObject(mutex_.get(), static_cast<DWORD>(std::max<long long>(0, left.count())));
  held_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

FolderLock::~FolderLock() {
  if (held_) {
    ReleaseMutex(mutex_.get());
  }
}

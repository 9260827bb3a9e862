// SPDX-License-Identifier: Apache-2.0
#include "replace/windows/random_names.h"

#include <windows.h>

#include <vector>

#include "replace/temporary_name.h"
#include "replace/windows/global_name.h"
#include "replace/windows/swap.h"
#include "wide_text.h"

namespace {

// Tells the random names of live runs from abandoned ones. A claim creates a named mutex derived
// from the path; the cleanup lists the entries beside the target and touches only those whose
// mutex no longer exists. Both sides must build the mutex name from the same kind and path, or a
// live run's files would look abandoned.
constexpr std::wstring_view claim_kind = L"jobrunner-name-";

// Whether a run that lives claims the random name `path`. A mutex this run
// may not open is another user's run's, which is taken to live.
bool claimed(const std::wstring& path) {
  const UniqueHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, global_name(claim_kind, path).c_str()));
  return mutex.valid() || GetLastError() != ERROR_FILE_NOT_FOUND;
}

std::vector<std::string> names_beside(std::string_view folder, std::string_view name) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  const std::wstring pattern = widen(name_beside(folder, name, ".*"));
  const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    return names;
  }
  do {
    names.push_back(narrow(found.cFileName));
  } while (FindNextFileW(search, &found) != 0);
  FindClose(search);
  return names;
}

}  // namespace

unsigned long RandomNameClaim::claim(const std::wstring& path) {
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, global_name(claim_kind, path).c_str());
  // Read before reset, whose closing of an earlier handle could change it, and needed even on
  // success: a mutex that already exists also gives a valid handle.
  const DWORD error = GetLastError();
  mutex_.reset(mutex);
  if (!mutex_.valid()) {
    return error;
  }
  if (error == ERROR_ALREADY_EXISTS) {
    // Keeping this handle would keep the mutex alive after its owner ended, and the name would
    // still look claimed.
    mutex_.close();
    return ERROR_FILE_EXISTS;
  }
  return 0;
}

void clear_random_leftovers(const std::wstring& target, std::string_view folder,
                            std::string_view name) {
  SwapCalls& calls = system_swap_calls();
  for (const std::string& entry : names_beside(folder, name)) {
    const std::string_view random = random_name_of(name, entry);
    if (random.empty() || claimed(widen(std::string(folder) + std::string(random)))) {
      continue;
    }
    const std::wstring path = widen(std::string(folder) + entry);
    // An entry equal to its random name is a new file and is never put at the target.
    if (random != entry && !calls.exists(target) && calls.move(path, target) == 0) {
      continue;  // the old file, back at its name
    }
    calls.remove(path);
  }
}

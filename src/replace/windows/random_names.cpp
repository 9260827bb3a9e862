// SPDX-License-Identifier: Apache-2.0
#include "replace/windows/random_names.h"

#include <windows.h>

#include "replace/windows/global_name.h"

namespace {

// Tells the random names of live runs from abandoned ones. A claim creates a named mutex derived
// from the path; the cleanup lists the entries beside the target and touches only those whose
// mutex no longer exists. Both sides must build the mutex name from the same kind and path, or a
// live run's files would look abandoned.
constexpr std::wstring_view claim_kind = L"jobrunner-name-";

}  // namespace

unsigned long RandomNameClaim::claim(const std::wstring& path) {
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, global_name(claim_kind, path).c_str());
  const DWORD error = GetLastError();
  mutex_.reset(mutex);
  // A claim this run may not open is another user's run's.
  if (!mutex_.valid()) {
    return error == ERROR_ACCESS_DENIED ? ERROR_FILE_EXISTS : error;
  }
  if (error == ERROR_ALREADY_EXISTS) {
    mutex_.close();
    return ERROR_FILE_EXISTS;
  }
  return 0;
}

// The claim is asked for as a run makes it: a mutex made afresh, which goes
// again with its handle, is no run's. (Opening it instead would not tell
// another user's under Wine, which opens a mutex whatever its access list
// says but refuses to make one that another may not share.)
bool claimed_by_a_live_run(const std::wstring& path) {
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, global_name(claim_kind, path).c_str());
  const DWORD error = GetLastError();
  const UniqueHandle asked(mutex);
  return !asked.valid() || error == ERROR_ALREADY_EXISTS;
}

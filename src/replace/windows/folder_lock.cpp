// SPDX-License-Identifier: Apache-2.0
#include "replace/windows/folder_lock.h"

#include <algorithm>

#include "replace/windows/global_name.h"

FolderLock::FolderLock(const std::wstring& folder, const RetryWaits& waits)
    : mutex_(CreateMutexW(nullptr, FALSE, global_name(L"jobrunner-folder-", folder).c_str())) {
  if (!mutex_.valid()) {
    return;  // another user's, or no mutex to be had: names of this run's own
  }
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(waits.halfway() - waits.clock().now());
  const DWORD result =
      WaitForSingleObject(mutex_.get(), static_cast<DWORD>(std::max<long long>(0, left.count())));
  held_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

FolderLock::~FolderLock() {
  if (held_) {
    ReleaseMutex(mutex_.get());
  }
}

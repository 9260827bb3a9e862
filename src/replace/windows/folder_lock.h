// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <windows.h>

#include <string>

#include "no_copy.h"
#include "replace/bounded_wait.h"
#include "unique_handle.h"

// Runs that replace a file in one folder take turns, so that the fixed names
// beside the file are one run's at a time: a named mutex made from the
// folder's path, in the Global namespace that runs in every session share.
// Windows releases a killed run's mutex as abandoned. A run that cannot have
// it within the bound goes on without it, under names of its own.
class FolderLock : NoCopy {
 public:
  // Waits for the mutex until halfway to the deadline of `waits`, measured
  // on its clock: a run that goes on without it still has the rest for its
  // retries.
  FolderLock(const std::wstring& folder, const RetryWaits& waits);
  ~FolderLock();
  bool held() const { return held_; }

 private:
  UniqueHandle mutex_;
  bool held_ = false;
};

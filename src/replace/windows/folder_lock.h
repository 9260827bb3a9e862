// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <windows.h>

#include <chrono>
#include <string>

#include "no_copy.h"
#include "unique_handle.h"

// Runs that replace a file in one folder take turns, so that the fixed names
// beside the file are one run's at a time: a named mutex made from the
// folder's path, in the Global namespace that runs in every session share.
// Windows releases a killed run's mutex as abandoned. A run that cannot have
// it within the bound goes on without it, under names of its own.
class FolderLock : NoCopy {
 public:
  FolderLock(const std::wstring& folder, std::chrono::steady_clock::time_point deadline);
  ~FolderLock();
  bool held() const { return held_; }

 private:
  UniqueHandle mutex_;
  bool held_ = false;
};

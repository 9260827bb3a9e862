// SPDX-License-Identifier: Apache-2.0
#include "replace/windows/swap.h"

#include <windows.h>

namespace {

class SystemSwapCalls final : public SwapCalls {
 public:
  unsigned long replace(const std::wstring& target, const std::wstring& replacement,
                        const std::wstring& backup) override {
    return ReplaceFileW(target.c_str(), replacement.c_str(), backup.c_str(),
                        REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
               ? 0
               : GetLastError();
  }
  unsigned long move(const std::wstring& from, const std::wstring& to) override {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0 ? 0 : GetLastError();
  }
  unsigned long remove(const std::wstring& path) override {
    return DeleteFileW(path.c_str()) != 0 ? 0 : GetLastError();
  }
  bool exists(const std::wstring& path) override {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  std::chrono::steady_clock::time_point now() override { return system_wait_clock().now(); }
  void pause(std::chrono::milliseconds wait) override { system_wait_clock().pause(wait); }
};

// Another handle on one of the files (another run's, a virus scanner's, an
// indexer's) goes away by itself; so does a replacement that could not yet be
// moved or an old file that could not yet be removed.
bool passes(unsigned long error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
         error == ERROR_UNABLE_TO_REMOVE_REPLACED || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
         error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
}

// After a failure: a file must stand at the target's name before the new one
// may go. The old one, where it is under the backup name, goes back first.
unsigned long leave_a_file_in_place(SwapCalls& calls, const std::wstring& target,
                                    const std::wstring& replacement, const std::wstring& backup,
                                    unsigned long error) {
  if (!calls.exists(target) && calls.exists(backup)) {
    calls.move(backup, target);
  }
  if (!calls.exists(target) && calls.move(replacement, target) == 0) {
    error = 0;  // the old file is gone; the new one stands
  }
  if (calls.exists(target)) {
    // What stands there is newer than an old file under the backup name.
    calls.remove(replacement);
    calls.remove(backup);
  }
  return error;
}

}  // namespace

SwapCalls& system_swap_calls() {
  static SystemSwapCalls calls;
  return calls;
}

SwapResult swap_into_place(SwapCalls& calls, const std::wstring& target,
                           const std::wstring& replacement, const std::wstring& backup,
                           RetryWaits& waits) {
  for (;;) {
    unsigned long error = calls.replace(target, replacement, backup);
    if (error == 0) {
      calls.remove(backup);
      return {};
    }
    bool again = passes(error);
    bool meanwhile = false;
    if (error == ERROR_FILE_NOT_FOUND && !calls.exists(target)) {
      // No old file (the first run, or another moved it meanwhile).
      error = calls.move(replacement, target);
      if (error == 0) {
        calls.remove(backup);
        return {};
      }
      // One was put there meanwhile: replace that one.
      meanwhile = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
      again = passes(error) || meanwhile;
    } else if (error == ERROR_FILE_NOT_FOUND) {
      // Another run took the old file away and put its own there before the
      // look: replace that one, while the new file is still there to go in.
      meanwhile = true;
      again = calls.exists(replacement);
    } else if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 && calls.move(backup, target) != 0 &&
               calls.exists(target)) {
      // The old file went to the backup name, and another run's file took
      // its name since: that one is newer, and the old one goes.
      calls.remove(backup);
      meanwhile = true;
    }
    if (!again || !waits.wait()) {
      error = leave_a_file_in_place(calls, target, replacement, backup, error);
      return {error, error != 0 && meanwhile};
    }
  }
}

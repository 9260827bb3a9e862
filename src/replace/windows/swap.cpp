// SPDX-License-Identifier: Apache-2.0
#include "replace/windows/swap.h"

#include <windows.h>

#include "unique_resource.h"

namespace {

// A search of a folder's entries, owned as every handle is.
struct FindTraits {
  using Handle = HANDLE;
  static HANDLE none() { return INVALID_HANDLE_VALUE; }
  static bool valid(HANDLE handle) { return handle != INVALID_HANDLE_VALUE; }
  static bool close(HANDLE handle) { return FindClose(handle) != 0; }
};
using UniqueFind = UniqueResource<FindTraits>;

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
  std::vector<std::wstring> names(const std::wstring& pattern) override {
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW entry{};
    const UniqueFind search(FindFirstFileW(pattern.c_str(), &entry));
    if (search.valid()) {
      do {
        found.emplace_back(entry.cFileName);
      } while (FindNextFileW(search.get(), &entry) != 0);
    }
    return found;
  }
};

// Another handle on one of the files (another run's, a virus scanner's, an
// indexer's) goes away by itself; so does a replacement that could not yet be
// moved or an old file that could not yet be removed.
bool passes(unsigned long error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
         error == ERROR_UNABLE_TO_REMOVE_REPLACED || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
         error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
}

bool name_taken(unsigned long error) {
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

// What one try of a way tells: done (error 0), or its error with what comes
// next: replaced_meanwhile (another program's file stands at the name:
// replace that one), another_way (no old file stands: move the new one in),
// or as_it_was (tried again where the error passes, else given up).
struct Try {
  unsigned long error = 0;
  Outcome next = Outcome::as_it_was;
};

// Way::replace: ReplaceFileW over the old file, through the backup name.
Try try_replace(SwapCalls& calls, const SwapNames& names) {
  const unsigned long error = calls.replace(names.target, names.replacement, names.backup);
  if (error == 0) {
    return {};
  }
  if (error == ERROR_FILE_NOT_FOUND) {
    // No old file (the first run, or another moved it meanwhile).
    return {error, Outcome::another_way};
  }
  if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 &&
      put_old_file_back(calls, names) == PutBack::newer_in_place) {
    // The old file went to the backup name, and another run's file took its
    // name since: that one is newer, and the old one went.
    return {error, Outcome::replaced_meanwhile};
  }
  return {error};
}

// Way::move_in: no old file; the new one moved to the name, which it never
// takes from a file put there meanwhile.
Try try_move_in(SwapCalls& calls, const SwapNames& names) {
  const unsigned long error = calls.move(names.replacement, names.target);
  if (error == 0) {
    return {};
  }
  return {error, name_taken(error) ? Outcome::replaced_meanwhile : Outcome::as_it_was};
}

// The end of the bound that the swap's tries leave for putting this run's
// own names right afterwards.
constexpr std::chrono::milliseconds tidying_share = longest_wait_step;

// Another program may hold a file under this run's names open for a moment
// without letting it be moved or removed (a reader that opened the file at
// its name just as a rename by path, which Wine does for a handle, took it
// under the backup name): that handle goes by itself. Tidying waits for it
// up to the deadline, in steps from the shortest again.
template <typename Step>
void tidy(const RetryWaits& waits, Step step) {
  RetryWaits steps(waits.clock(), waits.deadline());
  steps.retry(step);
}

// Once the new file stands, the old one under the backup name goes (where
// it is there: a move in may follow an old file of this run's that could not
// go back).
void remove_backup(SwapCalls& calls, const SwapNames& names, const RetryWaits& waits) {
  tidy(waits, [&] { return !passes(calls.remove(names.backup)); });
}

// After the last failed try a file must stand at the target's name before the
// new one may go, and an old file aside must not outlive it. Only what the
// moves themselves tell counts, never a look at the name, which another run
// between the two renames of its own swap leaves empty for a moment. Returns
// 0 where the new file itself ended up in place.
unsigned long give_up(SwapCalls& calls, const SwapNames& names, unsigned long error,
                      const RetryWaits& waits) {
  PutBack back = PutBack::none;
  tidy(waits, [&] {
    back = put_old_file_back(calls, names);
    return back != PutBack::held;
  });
  if (back != PutBack::restored && back != PutBack::newer_in_place) {
    const unsigned long moved = calls.move(names.replacement, names.target);
    if (moved == 0) {
      return 0;  // the old file is gone; the new one stands
    }
    if (!name_taken(moved)) {
      return error;  // no file could be put there: the new one stays
    }
  }
  calls.remove(names.replacement);
  return error;
}

}  // namespace

SwapCalls& system_swap_calls() {
  static SystemSwapCalls calls;
  return calls;
}

PutBack put_old_file_back(SwapCalls& calls, const SwapNames& names) {
  const unsigned long moved = calls.move(names.backup, names.target);
  if (moved == 0) {
    return PutBack::restored;
  }
  if (name_taken(moved)) {
    return passes(calls.remove(names.backup)) ? PutBack::held : PutBack::newer_in_place;
  }
  return passes(moved) ? PutBack::held : PutBack::none;
}

SwapResult swap_into_place(SwapCalls& calls, const SwapNames& names, Way way,
                           const RetryWaits& waits) {
  RetryWaits tries(waits.clock(), waits.deadline() - tidying_share);
  bool meanwhile = false;
  for (;;) {
    const Try tried = way == Way::move_in ? try_move_in(calls, names) : try_replace(calls, names);
    if (tried.error == 0) {
      remove_backup(calls, names, waits);
      return {};
    }
    if (tried.next == Outcome::another_way) {
      way = Way::move_in;  // at once: no handle is in the way
      continue;
    }
    if (tried.next == Outcome::replaced_meanwhile) {
      meanwhile = true;
      way = Way::replace;  // that file, in its turn
    }
    const bool again = tried.next == Outcome::replaced_meanwhile || passes(tried.error);
    if (!again || !tries.wait()) {
      const unsigned long error = give_up(calls, names, tried.error, waits);
      return {error, error != 0 && meanwhile ? Outcome::replaced_meanwhile : Outcome::as_it_was};
    }
  }
}

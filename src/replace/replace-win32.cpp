// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include <cstdint>

#include "file_in_the_way.h"
#include "replace/bounded_wait.h"
#include "replace/replace.h"
#include "replace/temporary_name.h"
#include "replace/windows/folder_lock.h"
#include "replace/windows/new_file.h"
#include "replace/windows/random_names.h"
#include "replace/windows/swap.h"
#include "unique_handle.h"
#include "wide_text.h"

namespace {

// "An operation is not supported on a directory." (Windows 10 on; MinGW's
// headers do not have it yet.)
constexpr DWORD directory_not_supported = 336;

// Under the folder's lock, a file at one of the fixed names was left by a run
// that was killed (or that could put no file back): the old file, where it
// stands under the backup name alone, goes back to its own name first.
// Returns false where a fixed name cannot be cleared (something that is not
// ours stands there).
bool clear_fixed_leftovers(const std::wstring& target, const std::wstring& temporary,
                           const std::wstring& backup) {
  SwapCalls& calls = system_swap_calls();
  if (!calls.exists(target) && calls.exists(backup)) {
    calls.move(backup, target);
  }
  // DeleteFileW only marks a file that another program holds open (an old
  // file a reader opened with FILE_SHARE_DELETE): its name stays until that
  // program closes it, and no file can take the name meanwhile.
  for (const std::wstring* name : {&temporary, &backup}) {
    const unsigned long error = calls.remove(*name);
    if ((error != 0 && error != ERROR_FILE_NOT_FOUND) || calls.exists(*name)) {
      return false;
    }
  }
  return true;
}

}  // namespace

ReplaceResult replace_file(const std::string& host_path, std::string_view bytes) {
  RetryWaits waits(system_swap_calls());
  const std::wstring target = widen(host_path);
  // ReplaceFileW would move a folder there aside (Wine's does): it is the
  // user's, and stays as it is.
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return {static_cast<int>(directory_not_supported), Step::refuse, host_path};
  }
  // ReplaceFileW refuses a read-only file, however long it is tried.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return {static_cast<int>(ERROR_ACCESS_DENIED), Step::refuse, host_path};
  }
  // A file where a folder belongs, as the look finds it.
  if (const DWORD error = GetLastError();
      attributes == INVALID_FILE_ATTRIBUTES &&
      (error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY)) {
    const std::string in_the_way = file_in_the_way(
        host_path.substr(0, host_path.rfind('\\')), 0, '\\', [](const std::string& path) {
          const DWORD found = GetFileAttributesW(widen(path).c_str());
          return found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY) == 0;
        });
    if (!in_the_way.empty()) {
      return {static_cast<int>(error), Step::look, in_the_way, Outcome::file_in_the_way};
    }
  }
  // ReplaceFileW keeps the old file's access list, not its attributes: the
  // new file is made with those the user set (read-only aside, as the new
  // file is written through its handle after it is made).
  constexpr DWORD kept_attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD new_attributes =
      attributes == INVALID_FILE_ATTRIBUTES || (attributes & kept_attributes) == 0
          ? FILE_ATTRIBUTE_NORMAL
          : attributes & kept_attributes;
  const std::size_t slash = host_path.rfind('\\');
  const std::string_view folder = std::string_view(host_path).substr(0, slash + 1);
  const std::string_view name = std::string_view(host_path).substr(slash + 1);
  // The lock takes half the bound at most: a run that goes on without it
  // still has the rest for its retries.
  const FolderLock lock(widen(folder), waits.halfway());
  // The new file and the old one pass through fixed names beside the file
  // under the lock, where the next run finds them if this one is killed.
  const std::wstring fixed_temporary = widen(fixed_temporary_name(folder, name));
  const std::wstring fixed_backup = widen(fixed_backup_name(folder, name));
  const bool fixed = lock.held() && clear_fixed_leftovers(target, fixed_temporary, fixed_backup);
  if (lock.held()) {
    clear_random_leftovers(target, folder, name);
  }
  // A random name is claimed before its file is made, and stays claimed until
  // this run has removed what it left under it.
  RandomNameClaim claim;
  UniqueHandle a(INVALID_HANDLE_VALUE);
  std::string made;
  const int error = make_under_temporary_name(
      folder, name, fixed, ERROR_FILE_EXISTS,
      [&](const std::string& candidate) {
        const std::wstring path = widen(candidate);
        if (path != fixed_temporary) {
          if (const unsigned long claimed = claim.claim(path); claimed != 0) {
            return static_cast<int>(claimed);
          }
        }
        a.reset(CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                            new_attributes, nullptr));
        return a.valid() ? 0 : static_cast<int>(GetLastError());
      },
      [](unsigned attempt) {
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        return static_cast<std::uint32_t>(now.LowPart ^ GetCurrentProcessId() ^
                                          (attempt * 2654435761U));
      },
      made);
  if (error != 0) {
    return {error, Step::make, made};
  }
  const std::wstring temporary = widen(made);
  if (const DWORD write_error = write_new_file(a, bytes); write_error != 0) {
    a.close();
    DeleteFileW(temporary.c_str());
    return {static_cast<int>(write_error), Step::write, host_path};
  }
  const std::wstring backup =
      temporary == fixed_temporary ? fixed_backup : widen(backup_name_of(made));
  const SwapResult swapped = swap_into_place(system_swap_calls(), target, temporary, backup, waits);
  if (swapped.error != 0 && swapped.replaced_meanwhile) {
    return {static_cast<int>(swapped.error), Step::look, host_path, Outcome::replaced_meanwhile};
  }
  if (swapped.error != 0) {
    return {static_cast<int>(swapped.error), Step::rename, made};
  }
  return {};
}

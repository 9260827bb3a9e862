// SPDX-License-Identifier: Apache-2.0
#include "replace/windows/leftovers.h"

#include <windows.h>

#include <vector>

#include "replace/temporary_name.h"
#include "wide_text.h"

namespace {

bool same_name(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Removes `path`, a leftover at a fixed name; whether the name is free now.
// DeleteFileW only marks a file that another program holds open (an old file
// a reader opened with FILE_SHARE_DELETE): its name stays until that program
// closes it, and no file can take the name meanwhile.
bool removed(SwapCalls& calls, const std::wstring& path) {
  const unsigned long error = calls.remove(path);
  return (error == 0 || error == ERROR_FILE_NOT_FOUND) && !calls.exists(path);
}

}  // namespace

bool clear_leftovers(SwapCalls& calls, const ClaimCheck& claimed, const std::wstring& target,
                     std::string_view folder, std::string_view name) {
  const std::vector<std::wstring> entries = calls.names(widen(name_beside(folder, name, ".*")));
  if (entries.empty()) {
    return true;  // nothing beside the file: the common case, one listing
  }
  const std::wstring wide_folder = widen(folder);
  const std::wstring fixed_new = widen(fixed_temporary_name({}, name));
  const std::wstring fixed_backup = widen(fixed_backup_name({}, name));
  bool fixed_free = true;
  // The fixed backup first: the old file of a run killed between the two
  // renames of its ReplaceFileW, which goes back before anything is removed.
  for (const std::wstring& entry : entries) {
    if (same_name(entry, fixed_backup)) {
      const std::wstring backup = wide_folder + entry;
      put_old_file_back(calls, {target, {}, backup});
      fixed_free = !calls.exists(backup) && fixed_free;
    }
  }
  for (const std::wstring& entry : entries) {
    const std::wstring path = wide_folder + entry;
    if (same_name(entry, fixed_new)) {
      fixed_free = removed(calls, path) && fixed_free;
      continue;
    }
    const std::string entry_name = narrow(entry);
    const std::string_view random = random_name_of(name, entry_name);
    if (random.empty() || claimed(wide_folder + widen(random))) {
      continue;  // not a random name, or a live run's
    }
    if (random.size() != entry_name.size()) {
      // A gone run's backup: its old file, back where no file took the name.
      put_old_file_back(calls, {target, {}, path});
    } else {
      calls.remove(path);
    }
  }
  return fixed_free;
}

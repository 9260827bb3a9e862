// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "file_identity.h"

// Linux: the entry a new file has beside the old one, in the folder's
// descriptor, under the names of temporary_name.h, until it takes the old
// one's place.

// Makes an entry beside the file `name` in `folder` with `make` (0 or an
// errno). Under the folder lock (`locked`) the fixed name serves, once a
// leftover of a killed run there is removed: a plain file with one name, of
// the user `fsuid` or of the owner the new file is given; else, or where
// something else holds it, a random name. `temporary` is the name tried last.
int make_temporary(int folder, const std::string& name, bool locked, uid_t fsuid,
                   const Identity& identity, const std::function<int(const std::string&)>& make,
                   std::string& temporary);

// A name beside the file that goes again unless it took the file's place.
class TemporaryName {
 public:
  explicit TemporaryName(int folder) : folder_(folder) {}
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  ~TemporaryName();
  std::string& name() { return name_; }
  // Renames the entry over `target`: 0, or the system's error code.
  int rename_over(const std::string& target);

 private:
  int folder_;
  std::string name_;
};

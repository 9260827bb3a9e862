// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "no_copy.h"
#include "replace/linux/identity.h"

// The entry a new file has beside the old one, in the folder's descriptor,
// under the names of temporary_name.h, until it takes the old one's place.
// It owns the entry: committed, the entry is the file; otherwise it is
// removed when this goes.
class TemporaryEntry : NoCopy {
 public:
  explicit TemporaryEntry(int folder) : folder_(folder) {}
  ~TemporaryEntry() { drop(); }

  // Makes an entry beside the file `file_name` with `make(name)`, which
  // returns 0 or an errno. Under the folder lock (`locked`) the fixed name
  // serves, once a leftover of a killed run there is removed: a plain file
  // with one name, of the user `fsuid` or of the owner the new file is
  // given. Else, or where something else holds it, the run's own name
  // (run_mark.h), once such leftovers of runs known to be gone are removed;
  // a random name where this run's mark cannot be told. Returns 0 or the
  // last error; name() is the name tried last.
  int make(const std::string& file_name, bool locked, uid_t fsuid, const Identity& identity,
           const std::function<int(const std::string&)>& make);

  // Renames the entry over `target`: 0, or the system's error code.
  int commit(const std::string& target);

  // Removes the entry now, where this still owns one.
  void drop();

  const std::string& name() const { return name_; }

 private:
  int folder_;
  std::string name_;
  bool owned_ = false;
};

// SPDX-License-Identifier: Apache-2.0
#include "replace/linux/temporary_entry.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "replace/temporary_name.h"

namespace {

std::uint32_t random_number() {
  std::uint32_t number = 0;
  if (getrandom(&number, sizeof number, GRND_NONBLOCK) != sizeof number) {
    number = static_cast<std::uint32_t>(getpid()) ^ static_cast<std::uint32_t>(clock());
  }
  return number;
}

// A leftover of a killed run: a plain file with one name, of this run's user
// or of the owner the new file is given. Anything else at the fixed name is
// not ours to remove.
bool is_leftover(int folder, const std::string& name, uid_t fsuid, const Identity& identity) {
  struct stat status {};
  return fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(status.st_mode) && status.st_nlink == 1 &&
         (status.st_uid == fsuid || (identity.give_owner && status.st_uid == identity.owner));
}

}  // namespace

int TemporaryEntry::make(const std::string& file_name, bool locked, uid_t fsuid,
                         const Identity& identity,
                         const std::function<int(const std::string&)>& make) {
  drop();
  const std::string fixed = fixed_temporary_name("", file_name);
  const auto make_or_clear = [&](const std::string& candidate) {
    int error = make(candidate);
    if (error == EEXIST && candidate == fixed && is_leftover(folder_, candidate, fsuid, identity) &&
        unlinkat(folder_, candidate.c_str(), 0) == 0) {
      error = make(candidate);
    }
    return error;
  };
  const int error = make_under_temporary_name(
      "", file_name, locked, EEXIST, make_or_clear, [](unsigned) { return random_number(); },
      name_);
  owned_ = error == 0;
  return error;
}

int TemporaryEntry::commit(const std::string& target) {
  if (renameat(folder_, name_.c_str(), folder_, target.c_str()) != 0) {
    return errno;
  }
  owned_ = false;
  return 0;
}

void TemporaryEntry::drop() {
  if (owned_) {
    unlinkat(folder_, name_.c_str(), 0);
    owned_ = false;
  }
}

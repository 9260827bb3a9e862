// SPDX-License-Identifier: Apache-2.0
#include "replace/linux/temporary_entry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string_view>

#include "replace/linux/run_mark.h"
#include "replace/temporary_name.h"
#include "unique_fd.h"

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

struct Closedir {
  void operator()(DIR* entries) const { closedir(entries); }
};

// Removes from `folder` the entries that runs known to be gone left under
// their own names beside the file `file_name`, where `leftover` says they
// are such a run's file. A folder the run may not read is not listed.
template <typename Leftover>
void remove_what_gone_runs_left(int folder, const std::string& file_name, Leftover leftover) {
  UniqueFd listing(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const std::unique_ptr<DIR, Closedir> entries(listing.valid() ? fdopendir(listing.get())
                                                               : nullptr);
  if (!entries) {
    return;
  }
  listing.release();  // the listing's now
  while (const dirent* entry = readdir(entries.get())) {
    const std::string name = entry->d_name;
    if (const std::string_view mark = run_mark_of(file_name, name);
        !mark.empty() && known_gone(mark) && leftover(name)) {
      unlinkat(folder, name.c_str(), 0);
    }
  }
}

}  // namespace

int TemporaryEntry::make(const std::string& file_name, bool locked, uid_t fsuid,
                         const Identity& identity,
                         const std::function<int(const std::string&)>& make) {
  drop();
  const auto leftover = [&](const std::string& name) {
    return is_leftover(folder_, name, fsuid, identity);
  };
  int error = EEXIST;
  // The fixed name is the folder lock's: only its holder may take it for a
  // leftover.
  if (locked) {
    name_ = fixed_temporary_name("", file_name);
    error = make(name_);
    if (error == EEXIST && leftover(name_) && unlinkat(folder_, name_.c_str(), 0) == 0) {
      error = make(name_);
    }
  }
  // Else a name no other run ever gives; what gone runs left under such
  // names goes first.
  if (const std::string mark = error == EEXIST ? mark_of_this_run() : std::string();
      !mark.empty()) {
    remove_what_gone_runs_left(folder_, file_name, leftover);
    name_ = run_temporary_name("", file_name, mark);
    error = make(name_);
  }
  for (unsigned attempt = 0; error == EEXIST && attempt < 100; ++attempt) {
    name_ = random_temporary_name("", file_name, random_number());
    error = make(name_);
  }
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

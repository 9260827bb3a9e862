// SPDX-License-Identifier: Apache-2.0
// One look at the file (its links followed as the kernel follows them), one
// plan (replace_plan.h), one writer for each way the plan can go. Everything
// after the look acts on the folder's descriptor and the file's name there,
// so the path is walked once.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <optional>
#include <vector>

#include "file_replace.h"
#include "replace_plan.h"
#include "signals.h"
#include "temporary_name.h"
#include "unique_fd.h"

namespace {

// Symbolic links followed before giving up, as the kernel counts them.
constexpr int most_links_followed = 40;
// How long a lock held by another program is waited for, in growing steps:
// a lock is only between runs, and each holds it for a moment.
constexpr long lock_bound_ms = 2000;
constexpr long longest_lock_step_ms = 50;

constexpr const char* access_list_attribute = "system.posix_acl_access";
constexpr const char* default_list_attribute = "system.posix_acl_default";

const std::string link_not_followed = "a link in a shared folder was not followed";
const std::string holds_a_part = "the file now holds part of the new description";
const std::string flushing_the_file = "flushing the file, which holds the new description";
const std::string flushing_the_folder = "flushing the folder";
const std::string kept_locked = "locked by another program, kept as it was";
const std::string replaced_meanwhile = "another program replaced the file meanwhile";

int error_unless(bool ok) { return ok ? 0 : errno; }

int read_setting(const char* path) {
  // Where the setting cannot be read (no /proc), it is taken as on.
  int value = 1;
  if (FILE* file = std::fopen(path, "re")) {
    if (std::fscanf(file, "%d", &value) != 1) {
      value = 1;
    }
    std::fclose(file);
  }
  return value;
}

// The kernel's rules apply only in sticky folders, which most are not: the
// settings are read only where one of them could apply.
bool sticky(const struct stat& folder) { return (folder.st_mode & S_ISVTX) != 0; }

int protected_symlinks_for(const struct stat& folder) {
  return sticky(folder) ? read_setting("/proc/sys/fs/protected_symlinks") : 1;
}

Protections protections_for(const struct stat& folder) {
  Protections protections;
  if (sticky(folder)) {
    protections.regular = read_setting("/proc/sys/fs/protected_regular");
    protections.fifos = read_setting("/proc/sys/fs/protected_fifos");
  }
  return protections;
}

Credentials credentials_of_this_run() {
  Credentials run;
  // The file-system user and group follow the effective ones unless the
  // program changes them, which it never does.
  run.fsuid = geteuid();
  run.fsgid = getegid();
  const int count = getgroups(0, nullptr);
  if (count > 0) {
    run.groups.resize(static_cast<std::size_t>(count));
    run.groups.resize(static_cast<std::size_t>(std::max(0, getgroups(count, run.groups.data()))));
  }
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (syscall(SYS_capget, &header, data) == 0) {
    const auto has = [&data](unsigned capability) {
      return (data[capability / 32].effective & (1U << (capability % 32))) != 0;
    };
    run.may_chown = has(CAP_CHOWN);
    run.may_fowner = has(CAP_FOWNER);
    run.may_fsetid = has(CAP_FSETID);
  }
  return run;
}

std::string fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Where the file is: the folder that holds it, its name there, and what
// stands at that name (an O_PATH descriptor of it, where it exists).
struct Found {
  UniqueFd folder{-1};
  bool folder_readable = false;  // else an O_PATH descriptor: no lock, no flush of its own
  struct stat folder_status {};
  std::string name;
  UniqueFd file{-1};
  struct stat status {};
  bool open_file = false;  // found through a link of /proc, which names an open file
};

bool on_proc(int folder) {
  constexpr long proc_magic = 0x9fa0;
  struct statfs status {};
  return fstatfs(folder, &status) == 0 && status.f_type == proc_magic;
}

// Opens the file that was found: where a link of /proc led to it, that very
// file, as it has no entry of its own to open by name.
UniqueFd open_found(const Found& found, int flags) {
  if (found.open_file) {
    return UniqueFd(open(fd_path(found.file.get()).c_str(), flags));
  }
  return UniqueFd(openat(found.folder.get(), found.name.c_str(), flags | O_NOFOLLOW));
}

int open_folder(int at, const std::string& path, Found& found) {
  UniqueFd folder(openat(at, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  found.folder_readable = folder.valid();
  if (!folder.valid() && errno == EACCES) {
    folder = UniqueFd(openat(at, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  if (!folder.valid()) {
    return errno;
  }
  found.folder = std::move(folder);
  return error_unless(fstat(found.folder.get(), &found.folder_status) == 0);
}

// A link's text, read again where it grew since it was measured.
int read_link(int folder, const std::string& name, off_t measured, std::string& text) {
  std::size_t size = static_cast<std::size_t>(std::max<off_t>(measured, 0)) + 1;
  for (;;) {
    text.assign(size, '\0');
    const ssize_t got = readlinkat(folder, name.c_str(), text.data(), size);
    if (got < 0) {
      return errno;
    }
    if (static_cast<std::size_t>(got) < size) {
      text.resize(static_cast<std::size_t>(got));
      return 0;
    }
    size *= 2;
  }
}

// The folder part of a path whose last slash is at `slash`.
std::string folder_part(const std::string& path, std::size_t slash) {
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? std::string(1, '/') : path.substr(0, slash);
}

// Follows the links at host_path as the kernel would, and finds the file.
ReplaceResult find_file(const std::string& host_path, uid_t fsuid, Found& found) {
  const std::size_t slash = host_path.rfind('/');
  found.name = host_path.substr(slash + 1);
  if (const int error = open_folder(AT_FDCWD, folder_part(host_path, slash), found)) {
    return error;
  }
  for (int followed = 0;; ++followed) {
    struct stat status {};
    if (fstatat(found.folder.get(), found.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      // Nothing there, or a dangling link's target: the file is made.
      return errno == ENOENT ? 0 : errno;
    }
    if (!S_ISLNK(status.st_mode)) {
      found.file =
          UniqueFd(openat(found.folder.get(), found.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
      if (!found.file.valid() || fstat(found.file.get(), &found.status) != 0) {
        return errno;
      }
      if (!S_ISLNK(found.status.st_mode)) {
        return 0;
      }
      found.file = UniqueFd(-1);  // it became a link meanwhile
      continue;
    }
    if (followed == most_links_followed) {
      return ELOOP;
    }
    const FolderOwnership folder{found.folder_status.st_mode, found.folder_status.st_uid};
    if (!kernel_follows_link(protected_symlinks_for(found.folder_status), status.st_uid, folder,
                             fsuid)) {
      return {EACCES, link_not_followed};
    }
    if (on_proc(found.folder.get())) {
      // The kernel resolves the links of /proc (an open file's, a process's
      // folders) itself, not by their text, which may name no path at all
      // ("pipe:[…]", "… (deleted)").
      found.file = UniqueFd(openat(found.folder.get(), found.name.c_str(), O_PATH | O_CLOEXEC));
      if (!found.file.valid() || fstat(found.file.get(), &found.status) != 0) {
        return errno;
      }
      found.open_file = true;
      return 0;
    }
    std::string link;
    if (const int error = read_link(found.folder.get(), found.name, status.st_size, link)) {
      return error;
    }
    const std::size_t link_slash = link.rfind('/');
    std::string name = link.substr(link_slash == std::string::npos ? 0 : link_slash + 1);
    if (name.empty() || name == "." || name == "..") {
      return EISDIR;
    }
    if (link_slash != std::string::npos) {
      Found next_folder;
      if (const int error =
              open_folder(found.folder.get(), folder_part(link, link_slash), next_folder)) {
        return error;
      }
      found.folder = std::move(next_folder.folder);
      found.folder_readable = next_folder.folder_readable;
      found.folder_status = next_folder.folder_status;
    }
    found.name = std::move(name);
  }
}

struct Attribute {
  std::string name;
  std::string value;
};

// The extended attributes at `path`; false where they cannot all be read.
bool read_attributes(const std::string& path, std::vector<Attribute>& attributes) {
  ssize_t size = listxattr(path.c_str(), nullptr, 0);
  if (size < 0) {
    return errno == ENOTSUP;  // a file system without them
  }
  std::string names(static_cast<std::size_t>(size), '\0');
  size = listxattr(path.c_str(), names.data(), names.size());
  if (size < 0) {
    return false;
  }
  names.resize(static_cast<std::size_t>(size));
  for (std::size_t at = 0; at < names.size();) {
    Attribute attribute{names.c_str() + at, {}};
    at += attribute.name.size() + 1;
    const ssize_t value_size = getxattr(path.c_str(), attribute.name.c_str(), nullptr, 0);
    if (value_size < 0) {
      return false;
    }
    attribute.value.resize(static_cast<std::size_t>(value_size));
    const ssize_t got = getxattr(path.c_str(), attribute.name.c_str(), attribute.value.data(),
                                 attribute.value.size());
    if (got < 0) {
      return false;
    }
    attribute.value.resize(static_cast<std::size_t>(got));
    attributes.push_back(std::move(attribute));
  }
  return true;
}

Look look_at(const Found& found, const Credentials& run, std::vector<Attribute>& attributes) {
  Look look;
  look.run = run;
  look.folder = {found.folder_status.st_mode, found.folder_status.st_uid};
  look.folder_group = found.folder_status.st_gid;
  look.folder_writable = faccessat(found.folder.get(), ".", W_OK | X_OK, AT_EACCESS) == 0;
  // statx reads the flag also through a folder open only as a path.
  struct statx folder_attributes {};
  look.folder_append_only =
      statx(found.folder.get(), "", AT_EMPTY_PATH, 0, &folder_attributes) == 0 &&
      (folder_attributes.stx_attributes_mask & folder_attributes.stx_attributes &
       STATX_ATTR_APPEND) != 0;
  look.exists = found.file.valid();
  look.open_file = found.open_file;
  if (look.exists) {
    look.mode = found.status.st_mode;
    look.owner = found.status.st_uid;
    look.group = found.status.st_gid;
    look.links = found.status.st_nlink;
    look.attributes_readable =
        !S_ISREG(look.mode) || read_attributes(fd_path(found.file.get()), attributes);
  }
  return look;
}

mode_t umask_now() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// What the new file is to be given: the old one's owner, group, mode and
// attributes, or for a file that did not exist what a new one gets there.
struct Identity {
  bool give_owner = false;
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  std::string access_list;  // none where empty
  std::vector<Attribute> attributes;
};

Identity identity_of(const Found& found, std::vector<Attribute> attributes) {
  Identity identity;
  if (found.file.valid()) {
    identity.give_owner = true;
    identity.owner = found.status.st_uid;
    identity.group = found.status.st_gid;
    identity.mode = found.status.st_mode & 07777;
    for (Attribute& attribute : attributes) {
      if (attribute.name == access_list_attribute) {
        identity.access_list = std::move(attribute.value);
      } else {
        identity.attributes.push_back(std::move(attribute));
      }
    }
    return identity;
  }
  // A folder's default access list replaces the umask for files made in it.
  identity.mode = 0666 & ~umask_now();
  // A folder the run may not read is open only as a path, which the kernel
  // reads attributes through by its /proc name.
  std::string default_list(4096, '\0');
  const int folder = found.folder.get();
  const ssize_t size =
      found.folder_readable
          ? fgetxattr(folder, default_list_attribute, default_list.data(), default_list.size())
          : getxattr(fd_path(folder).c_str(), default_list_attribute, default_list.data(),
                     default_list.size());
  if (size > 0) {
    default_list.resize(static_cast<std::size_t>(size));
    if (const auto inherited = inherit_access_list(default_list, 0666)) {
      identity.mode = inherited->mode;
      identity.access_list = inherited->access_list;
    }
  }
  return identity;
}

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

bool has_value(int fd, const Attribute& attribute) {
  std::string value(attribute.value.size() + 1, '\0');
  const ssize_t size = fgetxattr(fd, attribute.name.c_str(), value.data(), value.size());
  return size >= 0 && value.substr(0, static_cast<std::size_t>(size)) == attribute.value;
}

// Gives a complete new file its mode, access list and attributes, in that
// order: the mode after the bytes, since a write by a process without
// CAP_FSETID clears set-user-ID and set-group-ID. False where the file
// refuses one of them, or the kernel changed what it was given.
bool give_the_rest(int fd, const Identity& identity) {
  if (fchmod(fd, identity.mode) != 0) {
    return false;
  }
  if (identity.access_list.empty()) {
    // None where the old file had none, though the folder has a default; a
    // file system that refuses changes to attributes is asked for none where
    // the new file has none.
    if (fgetxattr(fd, access_list_attribute, nullptr, 0) >= 0 &&
        fremovexattr(fd, access_list_attribute) != 0 && errno != ENODATA) {
      return false;
    }
  } else if (fsetxattr(fd, access_list_attribute, identity.access_list.data(),
                       identity.access_list.size(), 0) != 0) {
    return false;
  }
  for (const Attribute& attribute : identity.attributes) {
    if (!has_value(fd, attribute) && fsetxattr(fd, attribute.name.c_str(), attribute.value.data(),
                                               attribute.value.size(), 0) != 0) {
      return false;
    }
  }
  struct stat now {};
  return fstat(fd, &now) == 0 && (now.st_mode & 07777) == identity.mode &&
         (!identity.give_owner || (now.st_uid == identity.owner && now.st_gid == identity.group));
}

void sleep_ms(long milliseconds) {
  timespec wait{milliseconds / 1000, (milliseconds % 1000) * 1'000'000};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

// Repeats `attempt` (false while another program holds what it needs) in
// growing steps until it is done or the bound has passed.
template <typename Attempt>
void within_bound(Attempt attempt) {
  long waited = 0;
  for (long step = 1;; step = std::min(step * 2, longest_lock_step_ms)) {
    if (attempt() || waited >= lock_bound_ms) {
      return;
    }
    step = std::min(step, lock_bound_ms - waited);
    sleep_ms(step);
    waited += step;
  }
}

// An exclusive flock on `fd`, waited for within the bound; released when this
// goes. Not held where another program kept it that long, or where the file
// system has no locks.
class Lock {
 public:
  explicit Lock(int fd) : fd_(fd) {
    within_bound([this] {
      held_ = flock(fd_, LOCK_EX | LOCK_NB) == 0;
      contended_ = !held_ && errno == EWOULDBLOCK;
      return held_ || (!contended_ && errno != EINTR);
    });
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  ~Lock() { release(); }
  bool held() const { return held_; }
  bool kept_by_another() const { return !held_ && contended_; }
  void release() {
    if (held_) {
      flock(fd_, LOCK_UN);
      held_ = false;
    }
  }

 private:
  int fd_;
  bool held_ = false;
  bool contended_ = false;
};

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

// Makes an entry beside the file with `make` (0 or an errno). Under the
// folder lock the fixed name serves, once a leftover there is removed; else,
// or where something else holds it, a random name.
template <typename Make>
int make_temporary(int folder, const std::string& name, bool locked, uid_t fsuid,
                   const Identity& identity, Make make, std::string& temporary) {
  const std::string fixed = fixed_temporary_name("", name);
  const auto make_or_clear = [&](const std::string& candidate) {
    int error = make(candidate);
    if (error == EEXIST && candidate == fixed && is_leftover(folder, candidate, fsuid, identity) &&
        unlinkat(folder, candidate.c_str(), 0) == 0) {
      error = make(candidate);
    }
    return error;
  };
  return make_under_temporary_name(
      "", name, locked, EEXIST, make_or_clear, [](unsigned) { return random_number(); }, temporary);
}

// A name beside the file that goes again unless it took the file's place.
class TemporaryName {
 public:
  explicit TemporaryName(int folder) : folder_(folder) {}
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  ~TemporaryName() {
    if (!name_.empty()) {
      unlinkat(folder_, name_.c_str(), 0);
    }
  }
  std::string& name() { return name_; }
  int rename_over(const std::string& target) {
    if (renameat(folder_, name_.c_str(), folder_, target.c_str()) != 0) {
      return errno;
    }
    name_.clear();
    return 0;
  }

 private:
  int folder_;
  std::string name_;
};

int flush_folder(const Found& found, int file) {
  // A folder this run may not read cannot be flushed by itself; flushing
  // the whole file system carries its entries too.
  return found.folder_readable ? error_unless(fsync(found.folder.get()) == 0)
                               : error_unless(syncfs(file) == 0);
}

bool proc_is_there() { return access("/proc/self/fd", X_OK) == 0; }

// The new file is written beside the old one, private and unnamed where the
// file system allows (O_TMPFILE, so that a killed run leaves nothing), else
// under a temporary name; it takes the old one's place once complete.
// Sets `refused` where the new file would not take what the old one has:
// nothing is left, and the old file is untouched.
ReplaceResult replace_beside(const Found& found, const Credentials& run, const Identity& identity,
                             std::string_view bytes, bool& refused) {
  const int folder = found.folder.get();
  // A link through /proc needs no privilege, unlike AT_EMPTY_PATH.
  const bool can_name_unnamed = proc_is_there();
  UniqueFd a(can_name_unnamed ? openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600) : -1);
  const int open_error = errno;
  const bool unnamed = a.valid();
  if (can_name_unnamed && !unnamed && open_error != EOPNOTSUPP && open_error != EISDIR &&
      open_error != EINVAL) {
    return open_error;
  }
  // Gone in this order: the name (where it did not take the file's place),
  // then the held interrupts, then the lock.
  std::optional<Lock> lock;
  std::optional<InterruptsHeld> held;
  TemporaryName temporary(folder);
  const auto name_it = [&](auto make) {
    lock.emplace(folder);
    held.emplace();
    return make_temporary(folder, found.name, lock->held(), run.fsuid, identity, make,
                          temporary.name());
  };
  if (!unnamed) {
    const int error = name_it([&](const std::string& name) {
      a = UniqueFd(
          openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      return a.valid() ? 0 : errno;
    });
    if (error != 0) {
      temporary.name().clear();
      return error;
    }
  }
  if (identity.give_owner && fchown(a.get(), identity.owner, identity.group) != 0) {
    refused = true;
    return errno;
  }
  if (const int error = write_all(a.get(), bytes)) {
    return error;
  }
  if (!give_the_rest(a.get(), identity)) {
    refused = true;
    return 0;
  }
  if (fsync(a.get()) != 0) {
    return errno;
  }
  if (unnamed) {
    const std::string self = fd_path(a.get());
    const int error = name_it([&](const std::string& name) {
      return error_unless(linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) ==
                          0);
    });
    if (error != 0) {
      temporary.name().clear();
      return error;
    }
  }
  if (const int error = temporary.rename_over(found.name)) {
    return error;
  }
  held.reset();
  lock.reset();
  if (const int error = flush_folder(found, a.get())) {
    return {error, flushing_the_folder};
  }
  return error_unless(a.close() == 0);
}

// Makes sure the new bytes fit before the old ones are touched: the
// file-size limit (which a reservation does not check), and room on the file
// system for all of them.
int make_room(int fd, const struct stat& status, std::size_t size) {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      size > limit.rlim_cur) {
    return EFBIG;
  }
  const auto length = static_cast<off_t>(size);
  if (length == 0 || fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length) == 0) {
    return 0;
  }
  if (errno != EOPNOTSUPP && errno != ENOSYS) {
    return errno;
  }
  struct statvfs room {};
  if (fstatvfs(fd, &room) != 0) {
    return 0;
  }
  const auto free_bytes = static_cast<unsigned long long>(room.f_bavail) * room.f_frsize;
  const auto held_bytes = static_cast<unsigned long long>(status.st_blocks) * 512;
  return size > free_bytes + held_bytes ? ENOSPC : 0;
}

// Rewrites the file itself, for when a new file could not take its place:
// under a lock that careful readers share, the old bytes go only once the
// new ones are known to fit, and what a failure after that leaves is a
// prefix of the new file (short of its last line, `queue`), never a mix.
ReplaceResult rewrite_in_place(const Found& found, std::string_view bytes) {
  const int folder = found.folder.get();
  const char* name = found.name.c_str();
  if (!found.file.valid()) {
    // A new file where none can be made beside it (the folder's entries
    // cannot be renamed) or where a new file would not take the mode a new
    // file gets: made as the shell's `>` makes it, so that the kernel gives
    // it the umask's mode or the folder's default access list and nothing is
    // asked of the file system afterwards.
    UniqueFd a(openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!a.valid()) {
      return errno;
    }
    if (const int error = write_all(a.get(), bytes)) {
      return {error, holds_a_part};
    }
    if (fsync(a.get()) != 0) {
      return {errno, flushing_the_file};
    }
    if (const int error = flush_folder(found, a.get())) {
      return {error, flushing_the_folder};
    }
    return error_unless(a.close() == 0);
  }
  if (!S_ISREG(found.status.st_mode)) {
    // A FIFO without a reader must fail at once rather than hang the run;
    // once open, a slow reader gets every byte.
    UniqueFd a = open_found(found, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (!a.valid()) {
      return errno;
    }
    const int flags = fcntl(a.get(), F_GETFL);
    if (flags < 0 || fcntl(a.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
      return errno;
    }
    if (const int error = write_all(a.get(), bytes)) {
      return error;
    }
    return error_unless(a.close() == 0);
  }
  // Without blocking: another program may have put a FIFO in its place
  // since the look, which would hold the open until a reader came, and a
  // lease another program holds on the file is waited for within the bound.
  UniqueFd a(-1);
  int open_error = 0;
  within_bound([&] {
    a = open_found(found, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    open_error = a.valid() ? 0 : errno;
    return open_error != EWOULDBLOCK;
  });
  if (open_error == EWOULDBLOCK) {
    return {open_error, kept_locked};
  }
  // ENXIO: a FIFO without a reader stands there now, not the file looked at.
  if (open_error == ENXIO) {
    return {EAGAIN, replaced_meanwhile};
  }
  struct stat status {};
  if (!a.valid() || fstat(a.get(), &status) != 0) {
    return a.valid() ? errno : open_error;
  }
  if (status.st_dev != found.status.st_dev || status.st_ino != found.status.st_ino) {
    return {EAGAIN, replaced_meanwhile};
  }
  const int flags = fcntl(a.get(), F_GETFL);
  if (flags < 0 || fcntl(a.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return errno;
  }
  Lock lock(a.get());
  if (lock.kept_by_another()) {
    return {EWOULDBLOCK, kept_locked};
  }
  if (const int error = make_room(a.get(), status, bytes.size())) {
    return error;
  }
  const InterruptsHeld held;
  if (ftruncate(a.get(), 0) != 0) {
    return errno;
  }
  // The truncate gave back what was reserved beyond the end.
  const auto length = static_cast<off_t>(bytes.size());
  if (length > 0 && fallocate(a.get(), FALLOC_FL_KEEP_SIZE, 0, length) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS) {
    return {errno, holds_a_part};
  }
  if (const int error = write_all(a.get(), bytes)) {
    return {error, holds_a_part};
  }
  // The truncate and the write cleared set-user-ID, and set-group-ID where
  // the group may execute the file, for a run without CAP_FSETID; the file's
  // owner sets them again. Another's file keeps what the kernel left, as it
  // does after the shell's `>`.
  if (const mode_t mode = found.status.st_mode & 07777;
      found.status.st_uid == geteuid() && fstat(a.get(), &status) == 0 &&
      (status.st_mode & 07777) != mode && fchmod(a.get(), mode) != 0) {
    return {errno, "the file holds the new description, but not its set-ID bits"};
  }
  // The file is whole now; the flush needs no lock, and holding it through
  // the flush would keep many runs at once waiting past the bound.
  lock.release();
  if (fsync(a.get()) != 0) {
    return {errno, flushing_the_file};
  }
  return error_unless(a.close() == 0);
}

}  // namespace

ReplaceResult replace_file(const std::string& host_path, std::string_view bytes) {
  const Credentials run = credentials_of_this_run();
  Found found;
  if (ReplaceResult result = find_file(host_path, run.fsuid, found); result.error) {
    return result;
  }
  std::vector<Attribute> attributes;
  const Look look = look_at(found, run, attributes);
  const Plan plan = plan_replacement(look, protections_for(found.folder_status));
  if (plan.how == Replacement::refused) {
    return plan.error;
  }
  const Identity identity = identity_of(found, std::move(attributes));
  if (plan.how == Replacement::beside) {
    bool refused = false;
    ReplaceResult result = replace_beside(found, run, identity, bytes, refused);
    if (!refused) {
      return result;
    }
  }
  return rewrite_in_place(found, bytes);
}

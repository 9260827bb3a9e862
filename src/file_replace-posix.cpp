// SPDX-License-Identifier: Apache-2.0
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>

#include "file_replace.h"
#include "unique_fd.h"

namespace {

// The file a path leads to past its symbolic links, as the kernel counts them.
constexpr int most_links_followed = 40;

struct Target {
  std::string path;
  bool exists = false;
  struct stat status {};
};

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

int follow_links(const std::string& host_path, Target& target) {
  target.path = host_path;
  for (int followed = 0;; ++followed) {
    if (lstat(target.path.c_str(), &target.status) != 0) {
      // A dangling link: the file it names is made.
      return errno == ENOENT ? 0 : errno;
    }
    if (!S_ISLNK(target.status.st_mode)) {
      target.exists = true;
      return 0;
    }
    if (followed == most_links_followed) {
      return ELOOP;
    }
    std::string link(static_cast<std::size_t>(target.status.st_size) + 1, '\0');
    const ssize_t size = readlink(target.path.c_str(), link.data(), link.size());
    if (size < 0) {
      return errno;
    }
    link.resize(static_cast<std::size_t>(size));
    target.path = link.starts_with('/') ? link : folder_of(target.path) + '/' + link;
  }
}

bool has_access_list(const std::string& path) {
  return getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) >= 0;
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

int write_and_flush(int fd, std::string_view bytes) {
  if (const int error = write_all(fd, bytes)) {
    return error;
  }
  return fsync(fd) == 0 ? 0 : errno;
}

// Gives the new file the old one's owner, group and mode (owner first: a
// change of owner clears the set-user-ID bits).
int take_identity(int fd, const struct stat& old) {
  struct stat now {};
  if (fstat(fd, &now) != 0) {
    return errno;
  }
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
      fchown(fd, old.st_uid, old.st_gid) != 0) {
    return errno;
  }
  return fchmod(fd, old.st_mode & 07777) == 0 ? 0 : errno;
}

// Holds the signals that end a run from the keyboard or a session's end, from
// the moment the new file has a name until it has taken the old one's place,
// so that no name is left behind. A held signal acts when this goes.
class InterruptsHeld {
 public:
  InterruptsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      sigaddset(&held, signal);
    }
    sigprocmask(SIG_BLOCK, &held, &old_);
  }
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;
  ~InterruptsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_{};
};

// The folder, locked against other runs for as long as this lives. While it
// is held, the fixed temporary name is this run's own: one found there was
// left by a run that was killed, and is removed.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder)
      : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    held_ = fd_.valid() && flock(fd_.get(), LOCK_EX) == 0;
  }
  bool held() const { return held_; }

  // Makes the folder's entries durable: a rename is on disk only once its
  // folder is. Returns 0 or the system's error code.
  int flush() const {
    if (!fd_.valid()) {
      return 0;
    }
    return fsync(fd_.get()) == 0 ? 0 : errno;
  }

 private:
  UniqueFd fd_;
  bool held_ = false;
};

std::uint32_t random_number() {
  std::uint32_t number = 0;
  if (getrandom(&number, sizeof number, GRND_NONBLOCK) != sizeof number) {
    number = static_cast<std::uint32_t>(getpid());
  }
  return number;
}

// Makes a name beside `target` with `make`, which returns 0 or an errno.
// Under the lock the name is the fixed one, else a random one.
int make_temporary_name(const std::string& target, bool locked,
                        const std::function<int(const std::string&)>& make,
                        std::string& temporary) {
  const std::string prefix = folder_of(target) + "/." + name_of(target);
  if (locked) {
    temporary = prefix + ".jobrunner-new";
    const int error = make(temporary);
    if (error != EEXIST) {
      return error;
    }
    unlink(temporary.c_str());
    return make(temporary);
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x", random_number());
    temporary = prefix + suffix;
    if (const int error = make(temporary); error != EEXIST) {
      return error;
    }
  }
  return EEXIST;
}

int rename_over(const std::string& temporary, const std::string& target) {
  if (rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    return error;
  }
  return 0;
}

// The new file is written with no name at all (O_TMPFILE), so that a run
// killed while writing leaves nothing, and named only once it is complete.
// Returns EOPNOTSUPP where the file system has no unnamed files.
int replace_by_unnamed_file(const Target& target, std::string_view bytes) {
  UniqueFd a(open(folder_of(target.path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  if (!a.valid()) {
    return errno == EISDIR || errno == EINVAL ? EOPNOTSUPP : errno;
  }
  if (target.exists) {
    if (const int error = take_identity(a.get(), target.status)) {
      return error;
    }
  }
  if (const int error = write_and_flush(a.get(), bytes)) {
    return error;
  }
  // A link through /proc needs no privilege, unlike AT_EMPTY_PATH.
  const std::string self = "/proc/self/fd/" + std::to_string(a.get());
  const auto link_here = [&](const std::string& name) {
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0
                                                                                          : errno;
  };
  const FolderLock lock(folder_of(target.path));
  const InterruptsHeld held;
  std::string temporary;
  if (const int error = make_temporary_name(target.path, lock.held(), link_here, temporary)) {
    // Without /proc the file cannot be named; the caller writes a named one.
    return error == ENOENT && access("/proc/self/fd", F_OK) != 0 ? EOPNOTSUPP : error;
  }
  if (const int error = rename_over(temporary, target.path)) {
    return error;
  }
  if (const int error = lock.flush()) {
    return error;
  }
  return a.close() == 0 ? 0 : errno;
}

// The same with a named temporary file, where unnamed ones cannot be had.
// Interrupts are held while it exists; only SIGKILL can leave it behind, and
// the next run removes it.
int replace_by_named_file(const Target& target, std::string_view bytes) {
  const FolderLock lock(folder_of(target.path));
  const InterruptsHeld held;
  int fd = -1;
  const auto create = [&fd](const std::string& name) {
    fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return fd >= 0 ? 0 : errno;
  };
  std::string temporary;
  if (const int error = make_temporary_name(target.path, lock.held(), create, temporary)) {
    return error;
  }
  UniqueFd a(fd);
  int error = target.exists ? take_identity(a.get(), target.status) : 0;
  if (error == 0) {
    error = write_and_flush(a.get(), bytes);
  }
  if (error == 0 && a.close() != 0) {
    error = errno;
  }
  if (error != 0) {
    unlink(temporary.c_str());
    return error;
  }
  if (const int rename_error = rename_over(temporary, target.path)) {
    return rename_error;
  }
  return lock.flush();
}

// Rewrites the file itself, for when a new file could not take its place.
int rewrite_in_place(const Target& target, std::string_view bytes) {
  const bool regular = S_ISREG(target.status.st_mode);
  // A FIFO without a reader must fail rather than hang the run.
  UniqueFd a(
      open(target.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | (regular ? 0 : O_NONBLOCK)));
  if (!a.valid()) {
    return errno;
  }
  if (!regular) {
    const int error = write_all(a.get(), bytes);
    return error != 0 ? error : a.close() == 0 ? 0 : errno;
  }
  // Two runs rewriting at once must not interleave their bytes. A file system
  // without locks still gets the file written.
  while (flock(a.get(), LOCK_EX) != 0 && errno == EINTR) {
  }
  // Room first, so that a full disk or a file-size limit fails before the
  // old bytes are touched.
  const auto size = static_cast<off_t>(bytes.size());
  if (size > 0 && fallocate(a.get(), 0, 0, size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
    return errno;
  }
  int error = write_all(a.get(), bytes);
  if (error == 0 && ftruncate(a.get(), size) != 0) {
    error = errno;
  }
  if (error == 0 && fsync(a.get()) != 0) {
    error = errno;
  }
  return error != 0 ? error : a.close() == 0 ? 0 : errno;
}

}  // namespace

int replace_file(const std::string& host_path, std::string_view bytes) {
  Target target;
  if (const int error = follow_links(host_path, target)) {
    return error;
  }
  if (target.exists) {
    if (S_ISDIR(target.status.st_mode)) {
      return EISDIR;
    }
    // A device, a FIFO, a file with other names or an access list: only the
    // file itself is that file.
    if (!S_ISREG(target.status.st_mode) || target.status.st_nlink > 1 ||
        has_access_list(target.path)) {
      return rewrite_in_place(target, bytes);
    }
  }
  int error = replace_by_unnamed_file(target, bytes);
  if (error == EOPNOTSUPP) {
    error = replace_by_named_file(target, bytes);
  }
  // A folder the program may not write, or an owner it may not give: the
  // file may still be writable where it stands.
  if (target.exists && (error == EACCES || error == EPERM)) {
    return rewrite_in_place(target, bytes);
  }
  return error;
}

// SPDX-License-Identifier: Apache-2.0
#include "replace/linux/writers.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "durable_write.h"
#include "replace/linux/file_lock.h"
#include "replace/linux/temporary_entry.h"
#include "signals.h"
#include "unique_fd.h"

namespace {

// A failure of `step` on `object`; where `error` is 0, errno says it, read
// before anything is copied.
ReplaceResult failure(Step step, const std::string& object, int error = 0,
                      Outcome left = Outcome::as_it_was) {
  const int code = error != 0 ? error : errno;
  return {code, step, object, left};
}

bool proc_is_there() { return access("/proc/self/fd", X_OK) == 0; }

// The folder's own descriptor where it can be flushed by itself, else -1.
int flushable(const Found& found) { return found.folder_readable ? found.folder.get() : -1; }

// The file's final close, which can report a failed write-back.
ReplaceResult closed(UniqueFd& a, const std::string& path) {
  return a.close() ? ReplaceResult{} : failure(Step::flush_file, path);
}

// Turns off O_NONBLOCK once the file is open: a slow reader gets every byte.
int blocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? 0 : errno;
}

// The room free on the file system that holds `fd`, for an unprivileged
// writer, or nothing where it cannot be told.
std::optional<unsigned long long> free_bytes(int fd) {
  struct statvfs room {};
  if (fstatvfs(fd, &room) != 0) {
    return std::nullopt;
  }
  return static_cast<unsigned long long>(room.f_bavail) * room.f_frsize;
}

// Whether the file system copies on write (btrfs): it holds the old bytes'
// blocks until the transaction that frees them ends, so a truncate gives
// nothing back at once.
bool copies_on_write(int fd) {
  struct statfs status {};
  return fstatfs(fd, &status) == 0 && status.f_type == BTRFS_SUPER_MAGIC;
}

// Makes sure the new bytes fit before the old ones are touched: the
// file-size limit (which a reservation does not check), and room on the file
// system. Where the truncate gives the old blocks back, only what the new
// bytes need beyond the file's present size is reserved (xfs refuses to
// reserve a range the file already holds once it is nearly full); where it
// does not, every new byte needs room of its own.
int make_room(int fd, const struct stat& status, std::size_t size) {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      size > limit.rlim_cur) {
    return EFBIG;
  }
  if (copies_on_write(fd)) {
    const auto free = free_bytes(fd);
    return free && size > *free ? ENOSPC : 0;
  }
  const auto length = static_cast<off_t>(size);
  if (length <= status.st_size ||
      fallocate(fd, FALLOC_FL_KEEP_SIZE, status.st_size, length - status.st_size) == 0) {
    return 0;
  }
  if (errno != EOPNOTSUPP && errno != ENOSYS) {
    return errno;
  }
  // Without reservations, the old file's own blocks count: the truncate
  // gives them back.
  const auto free = free_bytes(fd);
  const auto held_bytes = static_cast<unsigned long long>(status.st_blocks) * 512;
  return free && size > *free + held_bytes ? ENOSPC : 0;
}

}  // namespace

// The new file is written beside the old one, private and unnamed where the
// file system allows (O_TMPFILE, so that a killed run leaves nothing), else
// under a temporary name; it takes the old one's place once complete.
ReplaceResult write_beside(const Found& found, const Credentials& run, const Identity& identity,
                           std::string_view bytes, RetryWaits& waits) {
  const int folder = found.folder.get();
  // A link through /proc needs no privilege, unlike AT_EMPTY_PATH.
  const bool can_name_unnamed = proc_is_there();
  UniqueFd a(can_name_unnamed ? openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600) : -1);
  const int open_error = errno;
  const bool unnamed = a.valid();
  if (can_name_unnamed && !unnamed && open_error != EOPNOTSUPP && open_error != EISDIR &&
      open_error != EINVAL) {
    return failure(Step::write, found.path(), open_error);
  }
  // Gone in this order: the entry (where it did not take the file's place),
  // then the held interrupts, then the lock.
  std::optional<Lock> lock;
  std::optional<InterruptsHeld> held;
  TemporaryEntry temporary(folder);
  const bool lock_serves = folder_lock_reaches_every_run(folder);
  const auto name_it = [&](auto make) {
    if (lock_serves) {
      lock.emplace(folder, waits);
    }
    held.emplace();
    return temporary.make(found.name, lock && lock->held(), run.fsuid, identity, make);
  };
  if (!unnamed) {
    const int error = name_it([&](const std::string& name) {
      a = UniqueFd(
          openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      return a.valid() ? 0 : errno;
    });
    if (error != 0) {
      return failure(Step::make, found.path_of(temporary.name()), error);
    }
  }
  // Writing the new file is writing the file, whatever its name meanwhile.
  const std::string path = found.path();
  // Only trying tells that a new file refuses what it must be given: then
  // the file is written another way; any other error is this step's.
  const auto not_given = [&path](int error) {
    return failure(Step::give, path, error,
                   refused_to_give(error) ? Outcome::another_way : Outcome::as_it_was);
  };
  if (const int error = give_inode(a.get(), identity)) {
    return not_given(error);
  }
  if (identity.give_owner && fchown(a.get(), identity.owner, identity.group) != 0) {
    return not_given(errno);
  }
  if (const int error = write_all(a.get(), bytes)) {
    return failure(Step::write, path, error);
  }
  if (const int error = give_the_rest(a.get(), identity)) {
    return not_given(error);
  }
  if (const int error = flush_file(a.get())) {
    return failure(Step::flush_file, path, error);
  }
  if (unnamed) {
    const std::string self = fd_path(a.get());
    const int error = name_it([&](const std::string& name) {
      return linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0
                                                                                          : errno;
    });
    if (error != 0) {
      return failure(Step::make, found.path_of(temporary.name()), error);
    }
  }
  if (const int error = temporary.commit(found.name)) {
    return failure(Step::rename, found.path_of(temporary.name()), error);
  }
  held.reset();
  lock.reset();
  if (const int error = flush_folder(flushable(found), a.get())) {
    return failure(Step::flush_folder, found.folder_path, error, Outcome::written_not_flushed);
  }
  return closed(a, found.path());
}

// A new file where none can be made beside it (the folder's entries cannot
// be renamed) or where a new file would not take the mode a new file gets:
// made as the shell's `>` makes it, so that the kernel gives it the umask's
// mode or the folder's default access list and nothing is asked of the file
// system afterwards.
ReplaceResult write_new_file(const Found& found, std::string_view bytes) {
  const std::string path = found.path();
  UniqueFd a(openat(found.folder.get(), found.name.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!a.valid()) {
    return failure(Step::make, path);
  }
  if (const int error = write_all(a.get(), bytes)) {
    return failure(Step::write, path, error, Outcome::part_written);
  }
  if (const int error = flush_file(a.get())) {
    return failure(Step::flush_file, path, error, Outcome::written_not_flushed);
  }
  if (const int error = flush_folder(flushable(found), a.get())) {
    return failure(Step::flush_folder, found.folder_path, error, Outcome::written_not_flushed);
  }
  return closed(a, path);
}

// A FIFO without a reader must fail at once rather than hang the run; once
// open, a slow reader gets every byte.
ReplaceResult write_stream(const Found& found, std::string_view bytes) {
  const std::string path = found.path();
  UniqueFd a = open_found(found, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (!a.valid()) {
    return failure(Step::write, path);
  }
  if (const int error = blocking(a.get())) {
    return failure(Step::write, path, error);
  }
  if (const int error = write_all(a.get(), bytes)) {
    return failure(Step::write, path, error);
  }
  return closed(a, path);
}

// Rewrites the file itself, for when a new file could not take its place:
// under a lock that careful readers share, the old bytes go only once the
// new ones are known to fit, and what a failure after that leaves is a
// prefix of the new file (short of its last line, `queue`), never a mix.
ReplaceResult rewrite_in_place(const Found& found, uid_t fsuid, std::string_view bytes,
                               RetryWaits& waits) {
  const std::string path = found.path();
  // Without blocking: another program may have put a FIFO in its place
  // since the look, which would hold the open until a reader came, and a
  // lease another program holds on the file is waited for.
  UniqueFd a(-1);
  int open_error = 0;
  waits.retry([&] {
    a = open_found(found, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    open_error = a.valid() ? 0 : errno;
    return open_error != EWOULDBLOCK;
  });
  if (open_error == EWOULDBLOCK) {
    return failure(Step::lock, path, open_error, Outcome::kept_locked);
  }
  struct stat status {};
  if (!a.valid()) {
    return failure(Step::write, path, open_error);
  }
  if (fstat(a.get(), &status) != 0) {
    return failure(Step::look, path);
  }
  const auto replaced = [&path] {
    return ReplaceResult{EAGAIN, Step::look, path, Outcome::replaced_meanwhile};
  };
  if (!same_file(status, found.status)) {
    return replaced();  // another file took the name between the look and the open
  }
  if (const int error = blocking(a.get())) {
    return failure(Step::write, path, error);
  }
  Lock lock(a.get(), waits);
  if (lock.kept_by_another()) {
    return failure(Step::lock, path, EWOULDBLOCK, Outcome::kept_locked);
  }
  // The file held may have left its name while the run waited for it (its
  // lease, its lock): the description belongs at the name.
  if (!still_found(found, fsuid)) {
    return replaced();
  }
  if (const int error = make_room(a.get(), status, bytes.size())) {
    return failure(Step::write, path, error);
  }
  const InterruptsHeld held;
  if (ftruncate(a.get(), 0) != 0) {
    return failure(Step::write, path);
  }
  // The truncate gave back what was reserved beyond the end.
  const auto length = static_cast<off_t>(bytes.size());
  if (length > 0 && fallocate(a.get(), FALLOC_FL_KEEP_SIZE, 0, length) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS) {
    return failure(Step::write, path, errno, Outcome::part_written);
  }
  if (const int error = write_all(a.get(), bytes)) {
    return failure(Step::write, path, error, Outcome::part_written);
  }
  // The truncate and the write cleared set-user-ID, and set-group-ID where
  // the group may execute the file, for a run without CAP_FSETID; the file's
  // owner sets them again. Another's file keeps what the kernel left, as it
  // does after the shell's `>`.
  if (const mode_t mode = found.status.st_mode & 07777;
      found.status.st_uid == geteuid() && fstat(a.get(), &status) == 0 &&
      (status.st_mode & 07777) != mode && fchmod(a.get(), mode) != 0) {
    return failure(Step::give, path, errno, Outcome::written_without_set_id);
  }
  // The file is whole now; the flush needs no lock, and holding it through
  // the flush would keep many runs at once waiting past the bound.
  lock.release();
  if (const int error = flush_file(a.get())) {
    return failure(Step::flush_file, path, error, Outcome::written_not_flushed);
  }
  return closed(a, path);
}

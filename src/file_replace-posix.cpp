// SPDX-License-Identifier: Apache-2.0
// One look at the file (its links followed as the kernel follows them), one
// plan (replace_plan.h), one writer for each way the plan can go. Everything
// after the look acts on the folder's descriptor and the file's name there,
// so the path is walked once. The look is file_lookup.h's and
// file_identity.h's; here are the two writers and what ties them together.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "file_identity.h"
#include "file_lock.h"
#include "file_lookup.h"
#include "file_replace.h"
#include "replace_plan.h"
#include "signals.h"
#include "temporary_entry.h"
#include "unique_fd.h"

namespace {

const std::string holds_a_part = "the file now holds part of the new description";
const std::string flushing_the_file = "flushing the file, which holds the new description";
const std::string flushing_the_folder = "flushing the folder";
const std::string kept_locked = "locked by another program, kept as it was";
const std::string replaced_meanwhile = "another program replaced the file meanwhile";

int error_unless(bool ok) { return ok ? 0 : errno; }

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
  // ENXIO: a FIFO without a reader stands there now, not the file looked at;
  // ENOENT: the file looked at has gone.
  if (open_error == ENXIO || open_error == ENOENT) {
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

// One look, one plan, one writer.
ReplaceResult replace_once(const std::string& host_path, std::string_view bytes,
                           const Credentials& run) {
  Found found;
  if (ReplaceResult result = find_file(host_path, run.fsuid, found); result.error) {
    return result;
  }
  std::vector<Attribute> attributes;
  const Look look = look_at(found, run, attributes);
  // The file looked at went while it was looked at.
  if (look.exists && look.file_write_error == ENOENT) {
    return {EAGAIN, replaced_meanwhile};
  }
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

}  // namespace

ReplaceResult replace_file(const std::string& host_path, std::string_view bytes) {
  const Credentials run = credentials_of_this_run();
  // The look comes before the folder lock, which is taken on the folder the
  // look finds: another run may replace the file in between (a file system
  // that works by path, as FUSE ones do, then loses the old one). Nothing was
  // written then, and the file is looked at again, within the bound.
  ReplaceResult result;
  within_bound([&] {
    result = replace_once(host_path, bytes, run);
    return result.error != EAGAIN || result.step != replaced_meanwhile;
  });
  return result;
}

// SPDX-License-Identifier: Apache-2.0
#include "replace/linux/file_lock.h"

#include <linux/magic.h>
#include <sys/file.h>
#include <sys/statfs.h>

#include <cerrno>

Lock::Lock(int fd, RetryWaits& waits) : fd_(fd) {
  waits.retry([this] {
    held_ = flock(fd_, LOCK_EX | LOCK_NB) == 0;
    contended_ = !held_ && errno == EWOULDBLOCK;
    // Another holder's lock or an interrupting signal means another try; any other error ends the
    // wait at once, with the lock not held.
    return held_ || (!contended_ && errno != EINTR);
  });
}

void Lock::release() {
  if (held_) {
    flock(fd_, LOCK_UN);
    held_ = false;
  }
}

bool folder_lock_reaches_every_run(int folder) {
  struct statfs status {};
  // Where fstatfs fails, the answer is true, as for a non-FUSE folder.
  return fstatfs(folder, &status) != 0 || status.f_type != FUSE_SUPER_MAGIC;
}

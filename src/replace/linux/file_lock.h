// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "no_copy.h"
#include "replace/bounded_wait.h"

// An exclusive flock on `fd`, waited for against the replacement's one
// deadline (a lock is only between runs, and each holds it for a moment);
// released when this goes. Not held where another program kept it that long,
// or where the file system has no locks.
class Lock : NoCopy {
 public:
  Lock(int fd, RetryWaits& waits);
  ~Lock() { release(); }
  bool held() const { return held_; }
  bool kept_by_another() const { return !held_ && contended_; }
  void release();

 private:
  int fd_;
  bool held_ = false;
  bool contended_ = false;
};

// Whether an flock on the folder `folder` reaches every run that writes in
// it: not on a FUSE file system, which may be a view of a folder that other
// runs reach by another path (bindfs), where its locks do not reach.
bool folder_lock_reaches_every_run(int folder);

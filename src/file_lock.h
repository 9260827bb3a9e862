// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>

// Linux: what another program holds (a lock, a lease) is waited for within a
// bound of 2 s, in growing steps: a lock is only between runs, and each holds
// it for a moment.

// Repeats `attempt` (false while another program holds what it needs) in
// growing steps until it is done or the bound has passed.
void within_bound(const std::function<bool()>& attempt);

// An exclusive flock on `fd`, waited for within the bound; released when this
// goes. Not held where another program kept it that long, or where the file
// system has no locks.
class Lock {
 public:
  explicit Lock(int fd);
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  ~Lock() { release(); }
  bool held() const { return held_; }
  bool kept_by_another() const { return !held_ && contended_; }
  void release();

 private:
  int fd_;
  bool held_ = false;
  bool contended_ = false;
};

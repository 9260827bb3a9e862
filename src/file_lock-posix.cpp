// SPDX-License-Identifier: Apache-2.0
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "file_lock.h"

namespace {

constexpr long lock_bound_ms = 2000;
constexpr long longest_lock_step_ms = 50;

void sleep_ms(long milliseconds) {
  timespec wait{milliseconds / 1000, (milliseconds % 1000) * 1'000'000};
  // The time left goes back into `wait`, so a signal does not stretch the pause.
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

}  // namespace

void within_bound(const std::function<bool()>& attempt) {
  long waited = 0;
  for (long step = 1;; step = std::min(step * 2, longest_lock_step_ms)) {
    if (attempt() || waited >= lock_bound_ms) {
      return;
    }
    // Pauses go 1, 2, 4 up to 32, then 50 ms; the last is cut to 37 so that they sum to 2000, and
    // one more attempt follows.
    step = std::min(step, lock_bound_ms - waited);
    sleep_ms(step);
    waited += step;
  }
}

Lock::Lock(int fd) : fd_(fd) {
  within_bound([this] {
    held_ = flock(fd_, LOCK_EX | LOCK_NB) == 0;
    contended_ = !held_ && errno == EWOULDBLOCK;
    // Only another holder or a signal is worth a retry; other errors end the wait.
    return held_ || (!contended_ && errno != EINTR);
  });
}

void Lock::release() {
  if (held_) {
    flock(fd_, LOCK_UN);
    held_ = false;
  }
}

// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>

// What another program holds on the file (a lock, a lease, a handle) goes
// away by itself: a replacement waits for it, but all its waits together
// count against one deadline on the monotonic clock, in steps that grow from
// a millisecond and stay short enough that what is let go is noticed within
// tens of milliseconds.

// The clock the waits read and sleep on; tests put in their own.
class WaitClock {
 public:
  virtual ~WaitClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void pause(std::chrono::milliseconds wait) = 0;
};

// The monotonic clock and a real sleep.
WaitClock& system_wait_clock();

// How long one replacement may wait in all.
inline constexpr std::chrono::milliseconds replace_bound{2000};
// The longest single step.
inline constexpr std::chrono::milliseconds longest_wait_step{50};

class RetryWaits {
 public:
  // The deadline is replace_bound from now.
  explicit RetryWaits(WaitClock& clock = system_wait_clock())
      : RetryWaits(clock, clock.now() + replace_bound) {}
  RetryWaits(WaitClock& clock, std::chrono::steady_clock::time_point deadline)
      : clock_(clock), begun_(clock.now()), deadline_(deadline) {}

  // Waits the next step and returns true, or returns false once the next step
  // would pass the deadline.
  bool wait();

  // Repeats `attempt` (false while another program holds what it needs),
  // waiting between tries, until it is done or the deadline is near.
  // Returns whether it was done.
  template <typename Attempt>
  bool retry(Attempt attempt) {
    while (!attempt()) {
      if (!wait()) {
        return false;
      }
    }
    return true;
  }

  std::chrono::steady_clock::time_point deadline() const { return deadline_; }
  // Halfway from the start to the deadline: a wait that ends there leaves the
  // rest of the bound for the retries that follow it.
  std::chrono::steady_clock::time_point halfway() const {
    return begun_ + (deadline_ - begun_) / 2;
  }
  WaitClock& clock() const { return clock_; }

 private:
  WaitClock& clock_;
  std::chrono::steady_clock::time_point begun_;
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::milliseconds step_{1};
};

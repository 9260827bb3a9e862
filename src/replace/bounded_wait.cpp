// SPDX-License-Identifier: Apache-2.0
#include "bounded_wait.h"

#include <algorithm>
#include <thread>

namespace {

class SystemWaitClock final : public WaitClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void pause(std::chrono::milliseconds wait) override { std::this_thread::sleep_for(wait); }
};

}  // namespace

WaitClock& system_wait_clock() {
  static SystemWaitClock clock;
  return clock;
}

bool RetryWaits::wait() {
  // Checked before sleeping, so a refused step costs no time; one ending exactly at the deadline
  // still runs.
  if (clock_.now() + step_ > deadline_) {
    return false;
  }
  clock_.pause(step_);
  // The steps run 1, 2, 4, 8, 16, 32, then 50 ms.
  step_ = std::min(step_ * 2, longest_wait_step);
  return true;
}

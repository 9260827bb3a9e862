// SPDX-License-Identifier: Apache-2.0
#pragma once

// A clock for the replacement's waits that moves only when they pause on it,
// and notes each pause: the waits' tests run at once, whatever the machine.

#include <chrono>
#include <vector>

#include "replace/bounded_wait.h"

class FakeClock final : public WaitClock {
 public:
  std::chrono::steady_clock::time_point now() override { return now_; }
  void pause(std::chrono::milliseconds wait) override {
    pauses.push_back(wait);
    now_ += wait;
  }
  // Time passing by other means than the waits' pauses (another step's work).
  void pass(std::chrono::milliseconds time) { now_ += time; }

  std::chrono::milliseconds paused() const {
    std::chrono::milliseconds total{0};
    for (const std::chrono::milliseconds wait : pauses) {
      total += wait;
    }
    return total;
  }

  std::vector<std::chrono::milliseconds> pauses;

 private:
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
};

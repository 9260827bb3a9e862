// SPDX-License-Identifier: Apache-2.0
#include <cerrno>
#include <ctime>

#include "run_clock.h"

// Reads CLOCK_MONOTONIC as one count of nanoseconds and sleeps until a given count on that clock.
std::int64_t monotonic_nanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * nanoseconds_per_second + now.tv_nsec;
}

void sleep_until(std::int64_t deadline) {
  const timespec until{static_cast<time_t>(deadline / nanoseconds_per_second),
                       static_cast<long>(deadline % nanoseconds_per_second)};
  // The deadline is absolute, so starting again after a signal does not lengthen the wait.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>

// The run clock counts whole PC timer ticks (1193182/65536 a second, about
// 18.2065) since the program started; the start point is taken before main.

inline constexpr std::int64_t nanoseconds_per_second = 1'000'000'000;

// Ticks in an elapsed time of whole seconds plus nanoseconds, rounded down.
// Exact, with no overflow, for any elapsed time a run can have.
std::int32_t ticks_in(std::int64_t seconds, std::int64_t nanoseconds);

// Whole seconds that a tick count shows: ticks / 18.2, truncated. The divisor
// is 18.2, not the true rate, so 18 ticks still count as 0 seconds.
std::int32_t whole_seconds(std::int32_t ticks);

// The run clock as pacing reads it: nanoseconds since the program started,
// and a wait until it shows a given time. The host's clock is the one a run
// uses; tests drive pacing with a clock of their own.
class RunClock {
 public:
  virtual ~RunClock() = default;
  virtual std::int64_t elapsed() const = 0;
  virtual void wait_until(std::int64_t until) const = 0;
};
const RunClock& host_run_clock();

// The host's monotonic clock, in nanoseconds from a fixed point of its own,
// and a wait until it shows `deadline` (one source file per platform).
std::int64_t monotonic_nanoseconds();
void sleep_until(std::int64_t deadline);

// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>

#include "console.h"

// The run clock counts whole PC timer ticks (1193182/65536 a second, about
// 18.2065) since the program started; the start point is taken before main.

// Ticks in an elapsed time of whole seconds plus nanoseconds, rounded down.
// Exact, with no overflow, for any elapsed time a run can have.
std::int32_t ticks_in(std::int64_t seconds, std::int64_t nanoseconds);

// Ticks since the program started, read from the monotonic clock.
std::int32_t ticks_since_start();

// Whole seconds that a tick count shows: ticks / 18.2, truncated. The divisor
// is 18.2, not the true rate, so 18 ticks still count as 0 seconds.
std::int32_t whole_seconds(std::int32_t ticks);

// What pacing does for job time k after `time` whole seconds: report an overrun
// or wait the rest.
struct PaceStep {
  bool overrun;
  std::int32_t wait_seconds;
};
PaceStep pace_step(std::int16_t k, std::int32_t time);

// Makes the run last k seconds from its start: reports the overrun on the
// console, or waits out the rest. Signals the program survives do not cut the
// wait short.
void pace(std::int16_t k, Console& console);

// The host's monotonic clock, in nanoseconds from a fixed point of its own,
// and a wait until it shows `deadline` (one source file per platform).
std::int64_t monotonic_nanoseconds();
void sleep_until(std::int64_t deadline);

// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>

#include "console.h"
#include "run_clock.h"

// Pacing makes the run last its job time: it reads the run clock once, then
// reports the overrun or waits the rest, with a countdown where a terminal
// can show one.

// What pacing does for job time k after `time` whole seconds: report an overrun
// or wait the rest.
struct PaceStep {
  bool overrun;
  std::int32_t wait_seconds;
};
PaceStep pace_step(std::int16_t k, std::int32_t time);

// Makes the run last k seconds from its start: reports the overrun on the
// console, or waits the rest, k - time whole seconds counted from the moment it
// reads the clock. Signals the program survives do not cut the wait short.
void pace(std::int16_t k, Console& console, const RunClock& clock = host_run_clock());

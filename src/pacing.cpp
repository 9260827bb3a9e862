// SPDX-License-Identifier: Apache-2.0
#include "pacing.h"

#include "countdown.h"

PaceStep pace_step(std::int16_t k, std::int32_t time) {
  if (k < time) {
    return {true, 0};
  }
  return {false, k - time};
}

void pace(std::int16_t k, Console& console, const RunClock& clock) {
  // One reading: the whole seconds spent and the wait's start are one moment.
  const std::int64_t now = clock.elapsed();
  const PaceStep step = pace_step(
      k, whole_seconds(ticks_in(now / nanoseconds_per_second, now % nanoseconds_per_second)));
  if (step.overrun) {
    console.report_overrun(k);
    return;
  }
  if (step.wait_seconds == 0) {
    return;
  }
  // An absolute deadline, so that a wait cut short by a handled signal
  // resumes for exactly what is left. A terminal shows a long wait's progress.
  const std::int64_t deadline = now + step.wait_seconds * nanoseconds_per_second;
  if (step.wait_seconds < 2 ||
      !wait_with_countdown(clock, deadline, step.wait_seconds, console.column())) {
    clock.wait_until(deadline);
  }
}

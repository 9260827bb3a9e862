// SPDX-License-Identifier: Apache-2.0
#include "run_clock.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(RunClock, TicksAreWholeTimerTicksOfTheElapsedTime) {
  struct Case {
    std::int64_t seconds;
    std::int64_t nanoseconds;
    std::int32_t ticks;
  };
  // One tick is 65536/1193182 s, about 54.925 ms.
  const Case cases[] = {
      {0, 0, 0},
      {0, 54'900'000, 0},
      {0, 54'930'000, 1},
      {0, 950'000'000, 17},
      {1, 0, 18},
      {1, 43'000'000, 18},
      {1, 44'000'000, 19},
      {1, 200'000'000, 21},
      {3600, 0, 65543},
      // The longest job time: seconds * 1e9 * 1193182 would overflow 64 bits.
      {32767, 999'999'999, 596590},
      {-1, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ticks_in(c.seconds, c.nanoseconds), c.ticks) << c.seconds << " s " << c.nanoseconds;
  }
}

TEST(RunClock, WholeSecondsDivideBy18Point2AndTruncate) {
  struct Case {
    std::int32_t ticks;
    std::int32_t seconds;
  };
  const Case cases[] = {{0, 0}, {17, 0}, {18, 0}, {19, 1}, {21, 1}, {37, 2}, {596590, 32779}};
  for (const Case& c : cases) {
    EXPECT_EQ(whole_seconds(c.ticks), c.seconds) << c.ticks << " ticks";
  }
}

TEST(RunClock, PaceWaitsTheRestOrReportsTheOverrun) {
  struct Case {
    std::int16_t k;
    std::int32_t time;
    bool overrun;
    std::int32_t wait;
  };
  const Case cases[] = {
      {10, 0, false, 10},   {2, 0, false, 2},         {5, 5, false, 0},
      {0, 0, false, 0},     {0, 1, true, 0},          {-3, 0, true, 0},
      {-32768, 0, true, 0}, {32767, 0, false, 32767}, {4, 5, true, 0},
  };
  for (const Case& c : cases) {
    const PaceStep step = pace_step(c.k, c.time);
    EXPECT_EQ(step.overrun, c.overrun) << "k " << c.k << " time " << c.time;
    EXPECT_EQ(step.wait_seconds, c.wait) << "k " << c.k << " time " << c.time;
  }
}

TEST(RunClock, TimeSpentBeforePacingCountsInWholeSeconds) {
  // 0.95 s spent: 17 ticks, 0 whole seconds, so k = 2 still waits the full 2 s.
  const PaceStep slow_start = pace_step(2, whole_seconds(ticks_in(0, 950'000'000)));
  EXPECT_FALSE(slow_start.overrun);
  EXPECT_EQ(slow_start.wait_seconds, 2);
  // 1.2 s spent: 21 ticks, 1 whole second, so k = 0 is an overrun.
  EXPECT_TRUE(pace_step(0, whole_seconds(ticks_in(1, 200'000'000))).overrun);
}

}  // namespace

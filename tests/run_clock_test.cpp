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
  // 18 / 18.2 is 0.99 and gives 0, while 19 / 18.2 is 1.04 and gives 1.
  const Case cases[] = {{0, 0}, {17, 0}, {18, 0}, {19, 1}, {21, 1}, {37, 2}, {596590, 32779}};
  for (const Case& c : cases) {
    EXPECT_EQ(whole_seconds(c.ticks), c.seconds) << c.ticks << " ticks";
  }
}

}  // namespace

// SPDX-License-Identifier: Apache-2.0
#include "pacing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console.h"
#include "run_clock.h"

namespace {

TEST(Pacing, PaceWaitsTheRestOrReportsTheOverrun) {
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

TEST(Pacing, TimeSpentBeforePacingCountsInWholeSeconds) {
  // 0.95 s spent: 17 ticks, 0 whole seconds, so k = 2 still waits the full 2 s.
  const PaceStep slow_start = pace_step(2, whole_seconds(ticks_in(0, 950'000'000)));
  EXPECT_FALSE(slow_start.overrun);
  EXPECT_EQ(slow_start.wait_seconds, 2);
  // 2.02 s spent, such as the longest wait for another program's lock: 36
  // ticks, 1 whole second, so k = 3 waits 2 s more and the run lasts 4.02 s.
  const PaceStep after_a_lock = pace_step(3, whole_seconds(ticks_in(2, 20'000'000)));
  EXPECT_FALSE(after_a_lock.overrun);
  EXPECT_EQ(after_a_lock.wait_seconds, 2);
  // 1.2 s spent: 21 ticks, 1 whole second, so k = 0 is an overrun.
  EXPECT_TRUE(pace_step(0, whole_seconds(ticks_in(1, 200'000'000))).overrun);
}

// A run clock that stands still until pacing waits, and notes every wait.
class FakeRunClock final : public RunClock {
 public:
  explicit FakeRunClock(std::int64_t now) : now_(now) {}
  std::int64_t elapsed() const override { return now_; }
  void wait_until(std::int64_t until) const override {
    waits_.push_back(until);
    now_ = until > now_ ? until : now_;
  }
  const std::vector<std::int64_t>& waits() const { return waits_; }

 private:
  mutable std::int64_t now_;
  mutable std::vector<std::int64_t> waits_;
};

TEST(Pacing, PaceWaitsTheWholeSecondsLeftFromTheMomentItReadsTheClock) {
  constexpr std::int64_t ms = 1'000'000;
  // The first nanosecond of 18 and of 19 timer ticks: 18 ticks are still 0
  // whole seconds, 19 are 1.
  constexpr std::int64_t ticks_18 = 988'657'221;
  constexpr std::int64_t ticks_19 = 1'043'582'622;
  ASSERT_EQ(ticks_in(0, ticks_18), 18);
  ASSERT_EQ(ticks_in(0, ticks_18 - 1), 17);
  ASSERT_EQ(ticks_in(1, ticks_19 - 1'000'000'000), 19);
  struct Case {
    std::int64_t spent;  // before pacing, in nanoseconds since the start
    std::int16_t k;
    std::int64_t waits_until;  // the run clock's reading when pacing returns; -1: no wait
    std::string out;
  };
  const std::string overrun = "\n Error, time taken greater than ";
  const Case cases[] = {
      {300 * ms, 10, 10'300 * ms, ""},
      {300 * ms, 0, -1, ""},
      {300 * ms, -3, -1, overrun + "-3 seonds"},
      // 0.95 s spent are 0 whole seconds: k = 2 lasts 2.95 s, not 2.
      {950 * ms, 2, 2'950 * ms, ""},
      {950 * ms, 1, 1'950 * ms, ""},
      {1'200 * ms, 0, -1, overrun + "0 seonds"},
      {1'200 * ms, 1, -1, ""},
      {1'200 * ms, 2, 2'200 * ms, ""},
      {ticks_18, 0, -1, ""},
      {ticks_18, 1, ticks_18 + 1'000 * ms, ""},
      {ticks_19, 0, -1, overrun + "0 seonds"},
      {ticks_19, 1, -1, ""},
      {ticks_19, 3, ticks_19 + 2'000 * ms, ""},
  };
  for (const Case& c : cases) {
    const FakeRunClock clock(c.spent);
    Console console;
    testing::internal::CaptureStdout();
    pace(c.k, console, clock);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, c.out) << "k " << c.k << " after " << c.spent << " ns";
    if (c.waits_until < 0) {
      EXPECT_TRUE(clock.waits().empty()) << "k " << c.k << " after " << c.spent << " ns";
      continue;
    }
    // A countdown, where stderr can show one, waits in steps of a second.
    ASSERT_FALSE(clock.waits().empty()) << "k " << c.k << " after " << c.spent << " ns";
    EXPECT_EQ(clock.waits().back(), c.waits_until) << "k " << c.k << " after " << c.spent << " ns";
    for (const std::int64_t until : clock.waits()) {
      EXPECT_LE(until, c.waits_until) << "k " << c.k << " after " << c.spent << " ns";
    }
  }
}

}  // namespace

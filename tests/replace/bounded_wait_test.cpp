// SPDX-License-Identifier: Apache-2.0
// The one deadline of a replacement and its short steps, on a clock that
// moves only when the waits pause.

#include "replace/bounded_wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "replace/fake_clock.h"

namespace {

using std::chrono::milliseconds;

TEST(RetryWaits, StepsDoubleFromAMillisecondToTheLongestAndStayThere) {
  FakeClock clock;
  RetryWaits waits(clock);
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(waits.wait()) << "wait " << i;
  }
  const std::vector<milliseconds> expected = {
      milliseconds{1},  milliseconds{2},   milliseconds{4},   milliseconds{8},   milliseconds{16},
      milliseconds{32}, longest_wait_step, longest_wait_step, longest_wait_step, longest_wait_step};
  EXPECT_EQ(clock.pauses, expected);
}

TEST(RetryWaits, WaitsUntilTheNextStepWouldPassTheDeadlineAndNeverBeyond) {
  const struct {
    const char* what;
    milliseconds bound;
    milliseconds spent_before;  // by other work, before the first wait
  } cases[] = {
      {"the whole bound", replace_bound, milliseconds{0}},
      {"a bound of a few steps", milliseconds{10}, milliseconds{0}},
      {"most of the bound spent elsewhere", replace_bound, milliseconds{1990}},
      {"the deadline already passed", replace_bound, milliseconds{2500}},
  };
  for (const auto& c : cases) {
    FakeClock clock;
    const auto begun = clock.now();
    RetryWaits waits(clock, begun + c.bound);
    clock.pass(c.spent_before);
    int waited = 0;
    while (waits.wait()) {
      ASSERT_LT(++waited, 1000) << c.what << ": the waits never end";
    }
    if (c.spent_before < c.bound) {
      EXPECT_TRUE(clock.now() <= waits.deadline()) << c.what << ": a step passed the deadline";
      // What is left is less than the step that was refused.
      const milliseconds next = clock.pauses.empty()
                                    ? milliseconds{1}
                                    : std::min(clock.pauses.back() * 2, longest_wait_step);
      EXPECT_LT(waits.deadline() - clock.now(), next) << c.what << ": gave up early";
    } else {
      EXPECT_TRUE(clock.pauses.empty()) << c.what << ": waited past the deadline";
    }
  }
}

TEST(RetryWaits, TheDefaultDeadlineIsTheBoundFromNowAndHalfwayItsMiddle) {
  FakeClock clock;
  const auto begun = clock.now();
  const RetryWaits waits(clock);
  EXPECT_EQ(waits.deadline(), begun + replace_bound);
  EXPECT_EQ(waits.halfway(), begun + replace_bound / 2);
  EXPECT_EQ(&waits.clock(), &clock);
  // Halfway is measured from the start, whenever it is asked.
  clock.pass(milliseconds{300});
  EXPECT_EQ(waits.halfway(), begun + replace_bound / 2);
  const RetryWaits shorter(clock, clock.now() + milliseconds{100});
  EXPECT_EQ(shorter.halfway(), clock.now() + milliseconds{50});
}

TEST(RetryWaits, RetryTriesUntilDoneOrTheDeadline) {
  const struct {
    const char* what;
    int fails;  // how many tries fail before one is done; -1: all of them
    bool done;
    int tries;  // -1: as many as fit in the bound
  } cases[] = {
      {"done at once", 0, true, 1},
      {"done on the fourth try", 3, true, 4},
      {"never done", -1, false, -1},
  };
  for (const auto& c : cases) {
    FakeClock clock;
    RetryWaits waits(clock);
    int tries = 0;
    const bool done = waits.retry([&] {
      ++tries;
      return c.fails >= 0 && tries > c.fails;
    });
    EXPECT_EQ(done, c.done) << c.what;
    // Every try but the first comes after a wait, and none after the last.
    EXPECT_EQ(clock.pauses.size(), static_cast<std::size_t>(tries - 1)) << c.what;
    if (c.tries >= 0) {
      EXPECT_EQ(tries, c.tries) << c.what;
    } else {
      EXPECT_GT(clock.paused(), replace_bound - longest_wait_step) << c.what;
      EXPECT_LE(clock.paused(), replace_bound) << c.what;
    }
  }
}

}  // namespace

// SPDX-License-Identifier: Apache-2.0
#include "job_time.h"

#include <gtest/gtest.h>

namespace {

TEST(JobTime, FollowsTheIntegerRule) {
  struct Case {
    const char* text;
    int expected;
  };
  const Case cases[] = {
      {"90", 90},
      {" -5", -5},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"40000", -25536},
      {"65546", 10},
      {"+7", 7},
      {"-0", 0},
      {" \t\n\v\f\r3", 3},
      {"- 5", 0},
      {"+-5", 0},
      {"32767", 32767},
      {"32768", -32768},
      {"-32768", -32768},
      {"-32769", 32767},
      {"0x10", 0},
      {"1e3", 1},
      // 10^20 - 1 leaves 65535 modulo 65536: far past any native integer.
      {"99999999999999999999", -1},
      {"-99999999999999999999", 1},
      {"000000000000000000000000000000042", 42},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_job_time(c.text), c.expected) << '"' << c.text << '"';
  }
}

}  // namespace

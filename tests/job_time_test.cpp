// SPDX-License-Identifier: Apache-2.0
#include "job_time.h"

#include <gtest/gtest.h>

#include <string>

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

// Every byte above 0x7F is neither white space nor a sign nor a digit, where
// char is signed (x86-64) and where it is unsigned (arm64) alike: before the
// number it leaves no digits, after a sign too, and after digits it ends them.
TEST(JobTime, BytesAbove0x7FAreNoPartOfTheNumber) {
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const std::string b(1, static_cast<char>(byte));
    EXPECT_EQ(parse_job_time((b + "7").c_str()), 0) << "byte " << byte;
    EXPECT_EQ(parse_job_time((" " + b + " 7").c_str()), 0) << "byte " << byte;
    EXPECT_EQ(parse_job_time(("-" + b + "7").c_str()), 0) << "byte " << byte;
    EXPECT_EQ(parse_job_time(("-7" + b + "1").c_str()), -7) << "byte " << byte;
    EXPECT_EQ(parse_job_time(("12" + b).c_str()), 12) << "byte " << byte;
  }
}

}  // namespace

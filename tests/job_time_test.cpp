#include "job_time.h"

#include <gtest/gtest.h>

namespace {

struct JobTimeCase {
  const char* text;
  int expected;
};

class JobTime : public testing::TestWithParam<JobTimeCase> {};

TEST_P(JobTime, FollowsTheIntegerRule) {
  EXPECT_EQ(parse_job_time(GetParam().text), GetParam().expected) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JobTime,
    testing::Values(JobTimeCase{"90", 90}, JobTimeCase{" -5", -5}, JobTimeCase{"12abc", 12},
                    JobTimeCase{"abc", 0}, JobTimeCase{"", 0}, JobTimeCase{"40000", -25536},
                    JobTimeCase{"65546", 10}, JobTimeCase{"+7", 7}, JobTimeCase{"-0", 0},
                    JobTimeCase{" \t\n\v\f\r3", 3}, JobTimeCase{"- 5", 0}, JobTimeCase{"+-5", 0},
                    JobTimeCase{"32767", 32767}, JobTimeCase{"32768", -32768},
                    JobTimeCase{"-32768", -32768}, JobTimeCase{"-32769", 32767},
                    JobTimeCase{"0x10", 0}, JobTimeCase{"1e3", 1},
                    // 10^20 - 1 leaves 65535 modulo 65536: far past any native integer.
                    JobTimeCase{"99999999999999999999", -1},
                    JobTimeCase{"-99999999999999999999", 1},
                    JobTimeCase{"000000000000000000000000000000042", 42}));

}  // namespace

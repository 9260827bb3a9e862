// SPDX-License-Identifier: Apache-2.0
// The test programs' main. Where JOBRUNNER_TEST_STARTED_LINE is set, its text
// is the first line the program prints, before GoogleTest says anything: the
// wrapper that starts the test programs under Wine (tools/wine-test) tells by
// it a program that Wine never started from one that started and failed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (const char* line = std::getenv("JOBRUNNER_TEST_STARTED_LINE")) {
    std::printf("%s\n", line);
    std::fflush(stdout);
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// SPDX-License-Identifier: Apache-2.0
// A run's mark, and which runs it tells are gone: only a run of this boot and
// this PID namespace whose process is not there, or is another process now.

#include "replace/linux/run_mark.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

TEST(RunMark, OnlyARunOfThisMachineAndNamespaceThatEndedIsGone) {
  const std::string live = mark_of_this_run();
  if (live.empty()) {
    GTEST_SKIP() << "/proc cannot tell a run's mark here";
  }
  // A process that has ended, and been reaped: its pid names no process
  // started at its start time any more.
  const pid_t child = fork();
  if (child == 0) {
    _exit(0);
  }
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  // boot-space-pid-start
  const std::size_t pid_at = live.find('-', 17) + 1;
  const std::size_t start_at = live.find('-', pid_at) + 1;
  const std::string pid = std::to_string(getpid());
  ASSERT_EQ(live.substr(pid_at, pid.size() + 1), pid + "-") << live;
  const std::string boot_and_space = live.substr(0, pid_at);
  const std::string start = live.substr(start_at);
  const struct {
    std::string mark;
    bool gone;
  } cases[] = {
      {live, false},
      {boot_and_space + pid + "-" + start + "1", true},  // the pid, reused

      {boot_and_space + std::to_string(child) + "-" + start, true},
      {"0000000000000000" + live.substr(16), false},        // another boot, or machine
      {live.substr(0, 17) + "1" + live.substr(17), false},  // another namespace
      {"", false},
      {"0affd18ba5cb4be0", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(known_gone(c.mark), c.gone) << c.mark;
  }
}

}  // namespace

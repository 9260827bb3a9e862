// SPDX-License-Identifier: Apache-2.0
// How long a run lasts: the job time less the whole seconds already spent,
// counted from the moment it paces. A file that another program holds locked
// is a slow step before pacing whose length the test decides.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "golden.h"
#include "program_fixture.h"

namespace {

namespace fs = std::filesystem;

TEST_F(Program, RunLastsTheJobTimeLessTheWholeSecondsSpentBeforePacing) {
  install_marker_tool();
  ASSERT_EQ(run({"0", "earlier"}).exit_status, 0);
  // A second name: the file is rewritten in place, under the lock.
  fs::create_hard_link(submit_file(), folder_.path() / "second-name");
  struct Case {
    double held;     // seconds the file stays locked after the run started
    double lasts;    // what the run must last at least
    double no_more;  // and less than this
  };
  // 0.5 s spent are 0 whole seconds: jobrunner 2 waits 2 s more, where a
  // wait counted from the start would end at 2 s. 1.3 s spent are 1 whole
  // second: it waits 1 s more, where a wait that forgot it would end at 3.3 s.
  const Case cases[] = {{0.5, 2.5, 3.3}, {1.3, 2.3, 3.1}};
  for (const Case& c : cases) {
    const int locked = open(submit_file().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(locked, 0);
    ASSERT_EQ(flock(locked, LOCK_EX), 0);
    const auto running = start({"2", "in1", "in2"});
    std::this_thread::sleep_for(std::chrono::duration<double>(c.held));
    close(locked);
    const ProgramResult result = running->wait();
    EXPECT_EQ(result.exit_status, 0) << c.held;
    EXPECT_EQ(result.out, "Job Time: 2" + marker()) << c.held;
    EXPECT_EQ(result.err, "") << c.held;
    EXPECT_EQ(read_file(submit_file()), golden_submit_file()) << c.held;
    EXPECT_GE(result.seconds, c.lasts) << "locked for " << c.held << " s";
    EXPECT_LT(result.seconds, c.no_more) << "locked for " << c.held << " s";
  }
}

}  // namespace

// SPDX-License-Identifier: Apache-2.0
// The run's error line names the step that failed and what it failed on:
// each step of a replacement made to fail (by strace, which makes a call
// return an error), and what each leaves.

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "replace/linux/replace_fixture.h"

namespace {

namespace fs = std::filesystem;

TEST_F(Replace, EachFailedStepIsNamedWithWhatItFailedOn) {
  if (!can_trace()) {
    GTEST_SKIP() << "strace is missing or may not trace here";
  }
  const std::string file = submit_file().string();
  const std::string fixed = (submit_folder() / ".D_KLA1.submit.jobrunner-new").string();
  const std::string eio = std::string(": ") + std::strerror(EIO);
  struct Case {
    const char* what;
    bool in_place;          // the file has a second name, so it is rewritten in place
    std::string injection;  // the call made to fail, as strace's -e inject= takes it
    std::string line;       // the error line, without "jobrunner: "
    bool new_file_stands;   // else the earlier file does
  } const cases[] = {
      {"the new file's flush", false, "fsync:error=EIO:when=1", "cannot flush " + file + eio,
       false},
      {"the folder's flush", false, "fsync:error=EIO:when=2",
       "cannot flush folder " + submit_folder().string() + eio, true},
      {"the name beside the file", false, "linkat:error=ENOSPC",
       "cannot make " + fixed + ": " + std::strerror(ENOSPC), false},
      {"the rename", false, "rename,renameat,renameat2:error=EXDEV",
       "cannot rename " + fixed + " to " + file + ": " + std::strerror(EXDEV), false},
      {"the flush of a rewrite", true, "fsync:error=EIO:when=1",
       "cannot flush " + file + ": the file holds the new description" + eio, true},
  };
  for (const Case& c : cases) {
    const std::string earlier = write_earlier_file();
    const fs::path second_name = folder_.path() / "second-name";
    fs::remove(second_name);
    if (c.in_place) {
      fs::create_hard_link(submit_file(), second_name);
    }
    const ProgramResult result =
        run_program(under_strace({"-o", "/dev/null", "-e", "inject=" + c.injection}), {"0", "new"},
                    environment());
    EXPECT_EQ(result.exit_status, 1) << c.what;
    EXPECT_EQ(result.err, "jobrunner: " + c.line + "\n") << c.what;
    EXPECT_EQ(read_file(submit_file()), c.new_file_stands ? new_file() : earlier) << c.what;
    EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"}) << c.what << ": left a name";
  }
}

}  // namespace

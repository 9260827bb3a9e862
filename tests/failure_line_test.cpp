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
    bool in_place;  // the file has a second name, so it is rewritten in place
    // The calls made to fail, as strace's -e inject= takes them.
    std::vector<std::string> injections;
    std::string line;            // the error line, without "jobrunner: "
    bool new_file_stands;        // else the earlier file does
    bool new_name_left = false;  // the name beside the file could not be removed either
  } const cases[] = {
      {"the new file's flush",
       false,
       {"fsync:error=EIO:when=1"},
       "cannot flush " + file + eio,
       false},
      {"the folder's flush",
       false,
       {"fsync:error=EIO:when=2"},
       "cannot flush folder " + submit_folder().string() + ": the file holds the new description" +
           eio,
       true},
      // An I/O error is the step's failure, never a refusal that would
      // send the run to rewrite the file in place.
      {"the new file's owner", false, {"fchown:error=EIO"}, "cannot write " + file + eio, false},
      {"the new file's mode", false, {"fchmod:error=EIO"}, "cannot write " + file + eio, false},
      // What stands at the name beside the file after the failure is not
      // what the line tells: the step's own error is.
      {"the rename, its name left",
       false,
       {"rename,renameat,renameat2:error=EIO", "unlink,unlinkat:error=EIO"},
       "cannot rename " + fixed + " to " + file + eio,
       false,
       true},
      {"the name beside the file",
       false,
       {"linkat:error=ENOSPC"},
       "cannot make " + fixed + ": " + std::strerror(ENOSPC),
       false},
      {"the rename",
       false,
       {"rename,renameat,renameat2:error=EXDEV"},
       "cannot rename " + fixed + " to " + file + ": " + std::strerror(EXDEV),
       false},
      {"the flush of a rewrite",
       true,
       {"fsync:error=EIO:when=1"},
       "cannot flush " + file + ": the file holds the new description" + eio,
       true},
  };
  for (const Case& c : cases) {
    const std::string earlier = write_earlier_file();
    const fs::path second_name = folder_.path() / "second-name";
    fs::remove(second_name);
    if (c.in_place) {
      fs::create_hard_link(submit_file(), second_name);
    }
    std::vector<std::string> options = {"-o", "/dev/null"};
    for (const std::string& injection : c.injections) {
      options.insert(options.end(), {"-e", "inject=" + injection});
    }
    const ProgramResult result = run_program(under_strace(options), {"0", "new"}, environment());
    EXPECT_EQ(result.exit_status, 1) << c.what;
    EXPECT_EQ(result.err, "jobrunner: " + c.line + "\n") << c.what;
    EXPECT_EQ(read_file(submit_file()), c.new_file_stands ? new_file() : earlier) << c.what;
    if (c.new_name_left) {
      EXPECT_EQ(submit_folder_names(), (Names{".D_KLA1.submit.jobrunner-new", "D_KLA1.submit"}))
          << c.what;
      fs::remove(fixed);
    } else {
      EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"}) << c.what << ": left a name";
    }
  }
}

}  // namespace

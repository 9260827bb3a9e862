// SPDX-License-Identifier: Apache-2.0
// A FIFO or device at the file's place, written as it is.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "replace/linux/replace_fixture.h"

namespace {

namespace fs = std::filesystem;

// A FIFO at the file's place is written as it is; a reader that is slow to
// read gets every byte, also beyond what the pipe holds at once.
TEST_F(Replace, FifoWithASlowReaderGetsEveryByte) {
  fs::remove(submit_file());
  ASSERT_EQ(mkfifo(submit_file().c_str(), 0600), 0);
  const int reader = open(submit_file().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(fcntl(reader, F_SETFL, 0), 0);
  const std::vector<std::string> arguments = large_job(1, 256);
  const auto running = start(arguments);
  // The pipe fills, and the program waits for the reader.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::string got;
  char buffer[4096];
  for (ssize_t size; (size = read(reader, buffer, sizeof buffer)) != 0;) {
    if (size < 0) {
      ASSERT_EQ(errno, EINTR);
      continue;
    }
    got.append(buffer, static_cast<std::size_t>(size));
  }
  close(reader);
  const ProgramResult result = running->wait();
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(got.size(), large_file(1, 256).size());
  EXPECT_TRUE(got == large_file(1, 256));
  EXPECT_TRUE(fs::is_fifo(submit_file()));
}

// A device at the file's place in a sticky folder that everyone may write
// is written exactly where the shell's `>` writes it: the kernel refuses an
// O_CREAT open of another user's device there, whatever fs.protected_*
// say; the folder owner's and the run's own are written.
TEST_F(Replace, DeviceInASharedStickyFolderIsWrittenWhereTheShellWould) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to make a device";
  }
  ASSERT_EQ(chmod(submit_folder().c_str(), 01777), 0);
  for (const uid_t owner : {nobody, uid_t{0}}) {
    fs::remove(submit_file());
    if (mknod(submit_file().c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
      GTEST_SKIP() << "cannot make a device here: " << std::strerror(errno);
    }
    ASSERT_EQ(chown(submit_file().c_str(), owner, owner), 0);
    const bool shell_writes =
        run_program({"/bin/sh"}, {"-c", ": > \"$1\"", "sh", submit_file().string()}, environment())
            .exit_status == 0;
    const ProgramResult result = run({"0", "new"});
    EXPECT_EQ(result.exit_status, shell_writes ? 0 : 1) << "a device of user " << owner;
    EXPECT_EQ(result.err, shell_writes ? ""
                                       : "jobrunner: cannot write " + submit_file().string() +
                                             ": " + std::strerror(EACCES) + "\n")
        << "a device of user " << owner;
    EXPECT_TRUE(S_ISCHR(status_of(submit_file()).st_mode));
  }
}

}  // namespace

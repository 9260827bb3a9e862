// SPDX-License-Identifier: Apache-2.0
// The locks a run waits for, as another program holding them sees the run:
// a lock let go is noticed at once, and a rewrite in place holds the file's
// lock no longer than it writes.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "replace/linux/replace_fixture.h"
#include "unique_fd.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What another program locks, and how the run then writes the file.
struct LockCase {
  const char* what;
  bool in_place;  // the file has a second name: its own lock; else the folder's
  milliseconds let_go_after;
};

// A run whose lock another program holds goes on soon after it is let go:
// the run's waits between tries stay short. It is let go at two moments
// 150 ms apart: long steps may happen to try just after one, not after both.
TEST_F(Replace, LockLetGoLetsTheRunGoOnAtOnce) {
  const LockCase cases[] = {
      {"the file's lock, in place", true, milliseconds(500)},
      {"the file's lock, in place", true, milliseconds(650)},
      {"the folder's lock, beside", false, milliseconds(500)},
      {"the folder's lock, beside", false, milliseconds(650)},
  };
  const fs::path second_name = folder_.path() / "second-name";
  constexpr auto noticed_within = milliseconds(300);
  for (const LockCase& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", let go after " + std::to_string(c.let_go_after.count()) +
                 " ms");
    fs::remove(second_name);
    ASSERT_EQ(run({"0", "in1", "in2"}).exit_status, 0);
    if (c.in_place) {
      fs::create_hard_link(submit_file(), second_name);
    }
    const fs::path locked = c.in_place ? submit_file() : submit_folder();
    UniqueFd holder(open(locked.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(holder.valid());
    ASSERT_EQ(flock(holder.get(), LOCK_EX), 0);

    const auto started = Clock::now();
    const auto running = start({"0", "new"});
    std::this_thread::sleep_until(started + c.let_go_after);
    const bool written_while_locked = read_file(submit_file()) == new_file();
    ASSERT_EQ(flock(holder.get(), LOCK_UN), 0);
    const auto let_go = Clock::now();
    // Watched for 5 s at most, so that a run that never writes it fails
    // rather than hangs.
    while (read_file(submit_file()) != new_file() && Clock::now() - let_go < milliseconds(5000)) {
      std::this_thread::sleep_for(milliseconds(1));
    }
    const auto written = Clock::now();
    expect_replaced(running->wait(), submit_file());
    EXPECT_FALSE(written_while_locked) << "the run did not wait for the lock";
    EXPECT_LT(written - let_go, noticed_within)
        << "written " << std::chrono::duration_cast<milliseconds>(written - let_go).count()
        << " ms after the lock was let go";
  }
}

// A rewrite in place lets go of the file's lock once the file is whole,
// before its flush: a second run meanwhile is not kept waiting for a slow
// disk, which strace makes of the first run's flush (longer than the
// replacement's bound), and is not refused as locked.
TEST_F(Replace, SecondRunBesideASlowFlushInPlaceIsNotLockedOut) {
  if (!can_trace()) {
    GTEST_SKIP() << "strace is missing or may not trace here";
  }
  fs::create_hard_link(submit_file(), folder_.path() / "second-name");
  std::vector<std::string> command = Program::command();
  command.insert(command.begin(), {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-E",
                                   "ASAN_OPTIONS=detect_leaks=0", "-e", "trace=fsync,fdatasync",
                                   "-e", "inject=fsync,fdatasync:delay_enter=3000000"});
  RunningProgram slow(command, {"0", "first"}, environment(), RunOptions{});
  const std::string first = golden_submit_file_with("Arguments = first");
  const auto began = Clock::now();
  while (read_file(submit_file()) != first && Clock::now() - began < milliseconds(10000)) {
    std::this_thread::sleep_for(milliseconds(1));
  }
  ASSERT_EQ(read_file(submit_file()), first) << "the first run did not write the file";
  // The first run now flushes for 3 s.
  expect_replaced(run({"0", "new"}), submit_file());
  const ProgramResult slow_result = slow.wait();
  EXPECT_EQ(slow_result.exit_status, 0) << slow_result.err;
  EXPECT_GE(slow_result.seconds, 3.0) << "the first run's flush was not slowed";
  EXPECT_EQ(read_file(submit_file()), new_file());
  EXPECT_EQ(read_file(folder_.path() / "second-name"), new_file());
}

// Whether the process `pid` has `file` open for writing: for a run that
// rewrites a file in place, that it has opened it to rewrite it (the look
// opens it to read only).
bool holds_open_for_writing(pid_t pid, const fs::path& file) {
  const std::string process = "/proc/" + std::to_string(pid);
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(process + "/fd", error)) {
    if (fs::read_symlink(entry.path(), error) != file) {
      continue;
    }
    // fdinfo's "flags:" are the open's flags, in octal.
    const std::string info = read_file(process + "/fdinfo/" + entry.path().filename().string());
    const std::size_t flags = info.find("flags:");
    if (flags != std::string::npos &&
        (std::stoul(info.substr(flags + 6), nullptr, 8) & O_ACCMODE) == O_WRONLY) {
      return true;
    }
  }
  return false;
}

// Another program holds the lock of a file rewritten in place, puts its own
// version at the name meanwhile (renamed over it) and lets go of the old
// file. The run that waited for the lock holds a file no longer at the
// name: it looks again, and its description stands at the name; the old
// file, now under its other name only, is as it was.
TEST_F(Replace, FileReplacedWhileTheRunWaitsForItsLockIsLookedAtAgain) {
  const std::string earlier = read_file(submit_file());
  const fs::path second_name = folder_.path() / "second-name";
  fs::create_hard_link(submit_file(), second_name);
  UniqueFd holder(open(submit_file().c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(holder.valid());
  ASSERT_EQ(flock(holder.get(), LOCK_EX), 0);
  const auto running = start({"0", "new"});
  const auto began = Clock::now();
  while (!holds_open_for_writing(running->pid(), submit_file()) &&
         Clock::now() - began < milliseconds(10000)) {
    std::this_thread::sleep_for(milliseconds(1));
  }
  const bool waited = holds_open_for_writing(running->pid(), submit_file());
  const fs::path others = submit_folder() / "others-version";
  write_file(others, "the other program's version\n");
  fs::rename(others, submit_file());
  holder.close();
  expect_replaced(running->wait(), submit_file());
  ASSERT_TRUE(waited) << "the run never opened the file to rewrite it in place (10 s)";
  EXPECT_EQ(read_file(second_name), earlier) << "the run wrote the file no longer at the name";
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

// Past the deadline, a file that another program keeps replacing is not
// written: the run says so, and the other program's file stands as it put
// it there. strace holds each of the run's lock calls long enough for
// another swap of the name.
TEST_F(Replace, FileReplacedAgainAndAgainPastTheDeadlineIsLeftToTheOtherProgram) {
  if (!can_trace()) {
    GTEST_SKIP() << "strace is missing or may not trace here";
  }
  std::atomic<bool> swapping = true;
  std::thread swapper([&] {
    for (int version = 0; swapping; ++version) {
      // Each version has a second name, so that the run rewrites it in place.
      const fs::path others = submit_folder() / "others-version";
      const fs::path second_name = folder_.path() / ("second-name-" + std::to_string(version % 2));
      write_file(others, "the other program's version " + std::to_string(version) + "\n");
      fs::remove(second_name);
      fs::create_hard_link(others, second_name);
      fs::rename(others, submit_file());
      std::this_thread::sleep_for(milliseconds(50));
    }
  });
  const ProgramResult result = run_program(under_strace({"-o", "/dev/null", "-e", "trace=flock",
                                                         "-e", "inject=flock:delay_exit=300000"}),
                                           {"0", "new"}, environment());
  swapping = false;
  swapper.join();
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err,
            "jobrunner: cannot write " + submit_file().string() +
                ": another program replaced the file meanwhile: " + std::strerror(EAGAIN) + "\n");
  EXPECT_TRUE(read_file(submit_file()).starts_with("the other program's version "))
      << read_file(submit_file());
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

}  // namespace

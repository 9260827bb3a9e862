// SPDX-License-Identifier: Apache-2.0
// Faults a shell script would not survive: a submit file that cannot be
// written, many runs at once, a broken stdout, Ctrl-C, a broken status tool,
// the longest argument Linux passes. Each checks what the user sees and that
// nothing was lost.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "emulator.h"
#include "golden.h"
#include "mounts.h"
#include "no_copy.h"
#include "program_fixture.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

const std::string announcement = "Job Time: 0";

class Fault : public Program {
 protected:
  void thirty_two_runs_at_once(bool in_place);

  std::string cannot_write(const std::string& why) const {
    return "jobrunner: cannot write " + submit_file().string() + ": " + why + "\n";
  }

  // Expects a run that could not write the file: its line, status 1, the pacing
  // and the status tool as ever, and the earlier file alone in its folder.
  void expect_write_failed(const ProgramResult& result, const std::string& why,
                           const std::string& earlier) const {
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, cannot_write(why));
    EXPECT_EQ(result.out, announcement + marker());
    EXPECT_EQ(read_file(submit_file()), earlier);
    EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
  }
};

// About 64 KiB of job arguments: far more than the room left for them.
std::vector<std::string> large_job() {
  std::vector<std::string> arguments = {"0"};
  arguments.insert(arguments.end(), 4096, "fifteen-bytes!!");
  return arguments;
}

TEST_F(Fault, SubmitFolderAndFileNotWritable) {
  const std::string earlier = write_earlier_file();
  if (geteuid() == 0) {
    // Root writes anywhere; an ordinary user meets the permissions.
    expect_write_failed(run_as(nobody, {"0", "new"}), "Permission denied", earlier);
  } else {
    fs::permissions(submit_file(), fs::perms::owner_read);
    fs::permissions(submit_folder(), fs::perms::owner_read | fs::perms::owner_exec);
    expect_write_failed(run({"0", "new"}), "Permission denied", earlier);
  }
}

TEST_F(Fault, DriveCThatMayNotBeWrittenIsReported) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root, to run as another user";
  }
  install_marker_tool();
  // No folder of the submit file's yet, and drive C: is root's own.
  const ProgramResult result = run_as(nobody, {"0", "in1", "in2"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err,
            "jobrunner: cannot make folder " + named("jorvu") + ": Permission denied\n");
  EXPECT_EQ(result.out, announcement + marker());
  EXPECT_FALSE(fs::exists(drive() / "jorvu"));
}

// A folder its user may write but not read cannot be locked against other
// runs: the new file gets a temporary name of its own, and none is left.
TEST_F(Fault, SubmitFolderThatCannotBeReadIsStillWritten) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root, to run as another user";
  }
  install_marker_tool();
  fs::create_directories(submit_folder());
  ASSERT_EQ(chown(submit_folder().c_str(), nobody, nobody), 0);
  fs::permissions(submit_folder(), fs::perms::owner_write | fs::perms::owner_exec);
  const ProgramResult result = run_as(nobody, {"0", "in1", "in2"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(read_file(submit_file()), golden_submit_file());
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

TEST_F(Fault, FifoAtTheSubmitFilesPlaceIsWrittenAsItIs) {
  install_marker_tool();
  fs::create_directories(submit_folder());
  ASSERT_EQ(mkfifo(submit_file().c_str(), 0600), 0);
  // Open before the run, so that the run finds a reader; read after it.
  const int reader = open(submit_file().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const ProgramResult result = run({"0", "in1", "in2"});
  std::string bytes;
  char buffer[4096];
  for (ssize_t got; (got = read(reader, buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  close(reader);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(bytes, golden_submit_file());
  EXPECT_TRUE(fs::is_fifo(submit_file()));
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

TEST_F(Fault, SubmitFileThatIsALinkToItselfIsReported) {
  install_marker_tool();
  fs::create_directories(submit_folder());
  fs::create_symlink("D_KLA1.submit", submit_file());
  const ProgramResult result = run({"0", "in1", "in2"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, cannot_write("Too many levels of symbolic links"));
  EXPECT_EQ(result.out, announcement + marker());
  EXPECT_TRUE(fs::is_symlink(submit_file()));
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

// A write that fails halfway, replaced or rewritten in place (the file has a
// second name), leaves the earlier file as it was and nothing beside it.
// Rewritten in place, room is made for the new bytes first, so the old ones
// stay.
struct HalfwayCase {
  const char* name;  // what the case is called in the test's name
  bool disk_full;    // a full disk, else the run's file-size limit
  bool in_place;
};

void PrintTo(const HalfwayCase& c, std::ostream* out) { *out << c.name; }

class FailsHalfway : public Fault, public testing::WithParamInterface<HalfwayCase> {};

TEST_P(FailsHalfway, EarlierFileStays) {
  const HalfwayCase& c = GetParam();
  TinyTmpfs tmpfs;
  RunOptions options;
  std::string why = "File too large";
  if (c.disk_full) {
    // Under the submit file's folders only: the status tool stays outside.
    if (const std::string why_not = tmpfs.mount(drive() / "jorvu"); !why_not.empty()) {
      GTEST_SKIP() << why_not << "; the file-size limit cases cover the rest";
    }
    why = "No space left on device";
  } else {
    options.file_size_limit = 4096;
  }
  const std::string earlier = write_earlier_file();
  if (c.in_place) {
    fs::create_hard_link(submit_file(), submit_folder().parent_path() / "second-name");
  }
  expect_write_failed(run(large_job(), options), why, earlier);
  EXPECT_EQ(fs::hard_link_count(submit_file()), c.in_place ? 2U : 1U);
}

INSTANTIATE_TEST_SUITE_P(Fault, FailsHalfway,
                         testing::Values(HalfwayCase{"DiskFull", true, false},
                                         HalfwayCase{"DiskFullInPlace", true, true},
                                         HalfwayCase{"FileSizeLimit", false, false},
                                         HalfwayCase{"FileSizeLimitInPlace", false, true}),
                         [](const testing::TestParamInfo<HalfwayCase>& info) {
                           return std::string(info.param.name);
                         });

// 32 runs start at once, each with its own job arguments, so that their
// writes overlap: the file ends as one of their versions, whole, and nothing
// is left beside it. Replaced atomically, a reader meanwhile sees only whole
// versions; rewritten in place (the file has a second name), a reader that
// takes a shared lock does, and the file and its second name end as one whole
// version.
// The runs share two processors, as on a small machine, so that they wait
// for each other's locks. The reader reads on the other processors, where
// there are any: 32 runs woken at once would otherwise take its turns for as
// long as they write.
void Fault::thirty_two_runs_at_once(bool in_place) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &two);
      ++taken;
    }
  }
  cpu_set_t others;
  CPU_XOR(&others, &all, &two);
  if (CPU_COUNT(&others) == 0) {
    others = all;
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
  struct Restore {
    cpu_set_t all;
    ~Restore() { sched_setaffinity(0, sizeof all, &all); }
  } const restore{all};
  const fs::path second_name = submit_folder().parent_path() / "second-name";
  if (in_place) {
    install_marker_tool();
    ASSERT_EQ(run({"0"}).exit_status, 0);
    fs::create_hard_link(submit_file(), second_name);
  }
  // Rewritten in place, a careful reader takes a shared lock to read.
  const auto read_locked = [&] {
    std::string text;
    const int fd = open(submit_file().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && flock(fd, LOCK_SH) == 0) {
      char buffer[65536];
      for (ssize_t size; (size = read(fd, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(size));
      }
    }
    if (fd >= 0) {
      close(fd);
    }
    return text;
  };

  // A round whose reader saw none of the runs' versions proves nothing about
  // reads during writes; another round is run then, a few at most.
  std::size_t reads_of_a_run = 0;  // whole versions that one of the runs wrote
  for (int round = 0; round < 5 && reads_of_a_run == 0 && !HasFailure(); ++round) {
    const std::string earlier = write_earlier_file();
    std::vector<std::string> versions = {earlier};
    std::vector<std::unique_ptr<RunningProgram>> runs;
    for (int i = 0; i < 32; ++i) {
      std::vector<std::string> arguments = {"0"};
      arguments.insert(arguments.end(), 2000, "run-" + std::to_string(i));
      versions.push_back(
          golden_submit_file_with("Arguments =" + repeated(" run-" + std::to_string(i), 2000)));
      RunOptions options;
      options.start_stopped = true;
      runs.push_back(start(arguments, options));
    }
    const auto is_complete = [&](const std::string& text) {
      return std::find(versions.begin(), versions.end(), text) != versions.end();
    };

    std::atomic<bool> done = false;
    std::size_t reads = 0;
    std::size_t torn_reads = 0;
    std::thread reader([&] {
      sched_setaffinity(0, sizeof others, &others);
      while (!done) {
        ++reads;
        const std::string text = in_place ? read_locked() : read_file(submit_file());
        torn_reads += is_complete(text) ? 0 : 1;
        reads_of_a_run += is_complete(text) && text != earlier ? 1 : 0;
      }
    });
    for (auto& running : runs) {
      running->wait_until_stopped();
    }
    for (auto& running : runs) {
      running->resume();
    }
    for (auto& running : runs) {
      const ProgramResult result = running->wait();
      EXPECT_EQ(result.exit_status, 0) << result.err;
      EXPECT_EQ(result.err, "");
    }
    done = true;
    reader.join();

    EXPECT_EQ(torn_reads, 0U) << "of " << reads << " reads in round " << round;
    const std::string final_text = read_file(submit_file());
    EXPECT_TRUE(is_complete(final_text)) << final_text.size() << " bytes, no one run's";
    EXPECT_NE(final_text, earlier);
    EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
    if (in_place) {
      EXPECT_EQ(read_file(second_name), final_text);
    }
  }
  // The reader read while the runs wrote, not only before them.
  EXPECT_GT(reads_of_a_run, 0U);
}

TEST_F(Fault, ThirtyTwoRunsAtOnceLeaveOneCompleteVersion) { thirty_two_runs_at_once(false); }

TEST_F(Fault, ThirtyTwoInPlaceRewritesAtOnceLeaveOneCompleteVersion) {
  thirty_two_runs_at_once(true);
}

// Another program that holds a lock on `path` (shared, as a reader would,
// or exclusive) until this goes, started as `user`.
class LockHolder : NoCopy {
 public:
  LockHolder(const fs::path& path, bool exclusive, uid_t user, const std::vector<std::string>& env)
      : path_(path) {
    RunOptions options;
    options.own_process_group = true;
    if (user != 0) {
      options.user = user;
    }
    holder_ = std::make_unique<RunningProgram>(
        std::vector<std::string>{"/bin/bash"},
        std::vector<std::string>{
            "-c",
            std::string("exec 9<\"$1\"; flock ") + (exclusive ? "-x" : "-s") + " 9; exec sleep 60",
            "_", path.string()},
        env, options);
  }
  ~LockHolder() {
    kill(-holder_->pid(), SIGKILL);
    holder_->wait();
  }

  // Whether the lock is held within 10 s.
  bool held() const {
    for (int tries = 0; tries < 1000; ++tries) {
      const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
      const bool taken = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
      if (fd >= 0) {
        close(fd);
      }
      if (taken) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  fs::path path_;
  std::unique_ptr<RunningProgram> holder_;
};

// A lock that another program holds, by its own user or another, delays a
// run by about 2 s at most: on the folder, the new file takes a random name
// and the run ends as ever; on a file rewritten in place, the file is kept,
// the run says it was locked, and goes on to pacing and the status tool.
TEST_F(Fault, LockHeldByAnotherProgramDelaysARunByTheBoundAtMost) {
  const std::string earlier = write_earlier_file();
  fs::permissions(folder_.path(),
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  const fs::path second_name = submit_folder() / "second-name";
  struct Case {
    const char* what;
    fs::path locked;
    bool in_place;
  } const cases[] = {
      {"the folder", submit_folder(), false},
      {"a file rewritten in place", submit_file(), true},
  };
  for (const uid_t holder : {geteuid(), nobody}) {
    if (holder == nobody && geteuid() != 0) {
      continue;
    }
    for (const Case& c : cases) {
      const std::string what = std::string(c.what) + ", held by user " + std::to_string(holder);
      write_file(submit_file(), earlier);
      if (c.in_place) {
        fs::create_hard_link(submit_file(), second_name);
      }
      const LockHolder lock(c.locked, !c.in_place, holder == geteuid() ? 0 : holder, environment());
      ASSERT_TRUE(lock.held()) << "timed out after 10 s waiting for the holder to take its lock: "
                               << what;
      const ProgramResult result = run({"3", "new"});
      EXPECT_GE(result.seconds, 3.0) << what;
      EXPECT_LT(result.seconds, 12.0) << what << ": waited for the lock";
      if (c.in_place) {
        EXPECT_EQ(result.exit_status, 1) << what;
        EXPECT_EQ(result.err, cannot_write("locked by another program, kept as it was: " +
                                           std::string(strerror(EWOULDBLOCK))))
            << what;
        EXPECT_EQ(read_file(submit_file()), earlier) << what;
        fs::remove(second_name);
      } else {
        EXPECT_EQ(result.exit_status, 0) << what;
        EXPECT_EQ(result.err, "") << what;
        EXPECT_NE(read_file(submit_file()), earlier) << what;
      }
      EXPECT_EQ(result.out, "Job Time: 3" + marker()) << what;
      EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"}) << what;
    }
  }
}

// A lease on the file (F_SETLEASE, as file servers take them) makes the
// kernel hold a writer's open until the holder lets go or the lease-break
// time (45 s by default) has passed: a file rewritten in place waits for it
// as for a lock, about 2 s at most, and is then kept as it was.
TEST_F(Fault, LeaseHeldByAnotherProgramDelaysAnInPlaceRewriteByTheBoundAtMost) {
  const std::string earlier = write_earlier_file();
  fs::create_hard_link(submit_file(), submit_folder() / "second-name");
  // The lease's holder is told of the open that breaks it by SIGIO, which
  // would end this test.
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGIO, &ignore, &old), 0);
  const int fd = open(submit_file().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  if (fcntl(fd, F_SETLEASE, F_RDLCK) != 0) {
    close(fd);
    sigaction(SIGIO, &old, nullptr);
    GTEST_SKIP() << "no lease: " << strerror(errno);
  }
  const ProgramResult result = run({"3", "new"});
  fcntl(fd, F_SETLEASE, F_UNLCK);
  close(fd);
  sigaction(SIGIO, &old, nullptr);
  EXPECT_LT(result.seconds, 12.0) << "waited for the lease's break";
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, cannot_write("locked by another program, kept as it was: " +
                                     std::string(strerror(EWOULDBLOCK))));
  EXPECT_EQ(read_file(submit_file()), earlier);
  EXPECT_EQ(result.out, "Job Time: 3" + marker());
}

TEST_F(Fault, ReaderThatWentAwayDoesNotEndTheRun) {
  const fs::path probe = install_signal_probe();
  for (const std::string job_time : {"0", "-1"}) {
    fs::remove(probe);
    fs::remove_all(drive() / "jorvu");
    RunOptions options;
    options.stdout_to = RunOptions::Stdout::broken_pipe;
    const ProgramResult result = run({job_time, "in1", "in2"}, options);
    EXPECT_EQ(result.exit_status, 0) << job_time;
    EXPECT_EQ(result.err, "") << job_time;
    EXPECT_EQ(read_file(submit_file()), golden_submit_file()) << job_time;
    // The tool ran, with SIGPIPE at its default like every other signal.
    EXPECT_EQ(read_file(probe), "0000000000000000\n") << job_time;
  }
}

// The help and the version to a reader that went away, or past a file-size
// limit: the write fails with an error rather than ending the program by
// SIGPIPE or SIGXFSZ. A gone reader has chosen not to read, and nothing is
// said; a limit is said, exit status 1.
TEST_F(Fault, HelpAndVersionThatStdoutCannotTakeEndAsTheyAreTold) {
  for (const std::string option : {"--help", "--version"}) {
    RunOptions gone;
    gone.stdout_to = RunOptions::Stdout::broken_pipe;
    const ProgramResult to_gone_reader = run({option}, gone);
    EXPECT_EQ(to_gone_reader.exit_status, 0) << option;
    EXPECT_EQ(to_gone_reader.err, "") << option;

    RunOptions limited;
    limited.stdout_holds = std::string(1000, '.');
    limited.file_size_limit = limited.stdout_holds.size() + 5;
    const ProgramResult over_the_limit = run({option}, limited);
    EXPECT_EQ(over_the_limit.exit_status, 1) << option;
    EXPECT_EQ(over_the_limit.err,
              "jobrunner: " + option.substr(2) + " not written: File too large\n");
  }
}

// A message that stdout cannot take is said on stderr, once for each, and
// the run goes on: it writes the file, paces, runs the tool and exits 0.
TEST_F(Fault, UnwritableStdoutIsSaidForEachMessageAndTheRunGoesOn) {
  const fs::path ran = folder_.path() / "tool-ran";
  write_script(drive() / "condor/bin/condor_status", "touch '" + ran.string() + "'");
  const auto on = [](RunOptions::Stdout to) {
    RunOptions options;
    options.stdout_to = to;
    return options;
  };
  // A file that holds 1000 bytes already, and may grow by a few more.
  const std::string filled(1000, '.');
  const auto room_for = [&filled](std::size_t bytes) {
    RunOptions options;
    options.stdout_holds = filled;
    options.file_size_limit = filled.size() + bytes;
    return options;
  };
  const std::string announcement_lost = "jobrunner: announcement not written: ";
  const std::string overrun_lost = "jobrunner: overrun message not written: ";
  const std::string full = "No space left on device\n";
  struct Case {
    const char* what;
    RunOptions options;
    std::string job_time;
    std::string err;
    std::string out;  // what a file on stdout holds afterwards
  };
  const Case cases[] = {
      {"closed", on(RunOptions::Stdout::closed), "1", announcement_lost + "Bad file descriptor\n",
       ""},
      {"full", on(RunOptions::Stdout::full), "1", announcement_lost + full, ""},
      {"full, overrun", on(RunOptions::Stdout::full), "-1",
       announcement_lost + full + overrun_lost + full, ""},
      {"5 bytes left", room_for(5), "1", announcement_lost + "File too large\n", filled + "Job T"},
      {"room for the announcement only", room_for(12), "-1", overrun_lost + "File too large\n",
       filled + "Job Time: -1"},
  };
  for (const Case& c : cases) {
    fs::remove(ran);
    fs::remove_all(drive() / "jorvu");
    const ProgramResult result = run({c.job_time, "in1", "in2"}, c.options);
    EXPECT_EQ(result.exit_status, 0) << c.what;
    EXPECT_EQ(result.err, c.err) << c.what;
    if (c.options.stdout_to == RunOptions::Stdout::file) {
      EXPECT_EQ(result.out, c.out) << c.what;
    }
    EXPECT_EQ(read_file(submit_file()), golden_submit_file()) << c.what;
    EXPECT_GE(result.seconds, c.job_time == "1" ? 1.0 : 0.0) << c.what;
    EXPECT_LT(result.seconds, 30.0) << c.what;
    EXPECT_TRUE(fs::exists(ran)) << c.what;
  }
}

TEST_F(Fault, CtrlCWhileTheToolRunsEndsTheToolNotTheRun) {
  const fs::path started = folder_.path() / "tool-started";
  write_script(drive() / "condor/bin/condor_status",
               "touch '" + started.string() + "'\nexec sleep 60");
  RunOptions options;
  options.own_process_group = true;
  const auto running = start({"0"}, options);
  for (int waited = 0; waited < 1000 && !fs::exists(started); ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(started)) << "the tool did not start within 10 s";
  ASSERT_EQ(kill(-running->pid(), SIGINT), 0);
  const ProgramResult result = running->wait();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, announcement);
  EXPECT_EQ(result.err, "");
  EXPECT_LT(result.seconds, 50.0) << "the tool was not ended";
}

TEST_F(Fault, BrokenStatusToolIsReportedAndTheRunEnds) {
  const fs::path tool = drive() / "condor/bin/condor_status";
  const std::string cannot_run =
      "jobrunner: cannot run c:\\condor\\bin\\condor_status.exe as " + tool.string() + ": ";
  struct Case {
    const char* what;
    void (*make)(const fs::path&);
    std::string err;
  };
  const Case cases[] = {
      {"missing", [](const fs::path&) {}, cannot_run + "No such file or directory\n"},
      {"not executable", [](const fs::path& p) { write_file(p, "#!/bin/sh\necho hi\n"); },
       cannot_run + "Permission denied\n"},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); },
       cannot_run + "Permission denied\n"},
      {"killed by a signal", [](const fs::path& p) { write_script(p, "kill -SEGV $$"); }, ""},
  };
  for (const Case& c : cases) {
    fs::remove_all(drive() / "condor");
    fs::create_directories(tool.parent_path());
    c.make(tool);
    const ProgramResult result = run({"0"});
    EXPECT_EQ(result.exit_status, 0) << c.what;
    EXPECT_EQ(result.out, announcement) << c.what;
    if (!emulated() || c.err.empty()) {
      EXPECT_EQ(result.err, c.err) << c.what;
    }
  }
  if (emulated()) {
    GTEST_SKIP() << "the error lines of the tools that cannot start: " << qemu_vfork_is_fork;
  }
}

TEST_F(Fault, ToolsOwnExitStatusAndOutputStandAndTheRunSaysNothingOfItsOwn) {
  const std::string prints = "echo 'pool table'; echo 'tool error' >&2; ";
  // 126 and 127 are what a shell says when it cannot run a command.
  const std::string ends[] = {"exit 1",   "exit 2",        "exit 126",     "exit 127",
                              "exit 255", "kill -TERM $$", "kill -SEGV $$"};
  for (const std::string& end : ends) {
    write_script(drive() / "condor/bin/condor_status", prints + end);
    const ProgramResult result = run({"0", "in1", "in2"});
    EXPECT_EQ(result.exit_status, 0) << end;
    EXPECT_EQ(result.out, announcement + "pool table\n") << end;
    EXPECT_EQ(result.err, "tool error\n") << end;
    EXPECT_EQ(read_file(submit_file()), golden_submit_file()) << end;
  }
}

TEST_F(Fault, ToolThatPrintsALotFollowsTheAnnouncement) {
  write_script(drive() / "condor/bin/condor_status", "head -c 10000000 /dev/zero | tr '\\0' x");
  const ProgramResult result = run({"-1"});
  EXPECT_EQ(result.exit_status, 0);
  const std::string before = "Job Time: -1" + overrun() + "-1 seonds";
  ASSERT_EQ(result.out.size(), before.size() + 10'000'000);
  EXPECT_EQ(result.out.substr(0, before.size()), before);
  EXPECT_EQ(result.out.find_first_not_of('x', before.size()), std::string::npos);
}

TEST_F(Fault, LongestSingleArgumentIsCopiedUnchanged) {
  install_marker_tool();
  // Linux passes at most 128 KiB in one argument, its terminating NUL included.
  std::string argument;
  for (std::size_t i = 0; argument.size() < 128 * 1024 - 1; ++i) {
    const char byte = static_cast<char>(1 + i % 255);
    if (byte != '\n' && byte != '\r') {
      argument += byte;
    }
  }
  const ProgramResult result = run({"0", argument});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const std::string text = read_file(submit_file());
  EXPECT_EQ(text, golden_submit_file_with("Arguments = " + argument));
}

}  // namespace

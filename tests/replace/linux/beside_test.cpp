// SPDX-License-Identifier: Apache-2.0
// A new file written beside the old one, private until complete, that takes
// its place in one rename: in order, durably, under the fixed temporary name
// or a random one, and on file systems without unnamed files.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mounts.h"
#include "replace/linux/replace_fixture.h"
#include "replace/linux/run_mark.h"
#include "unique_fd.h"

namespace fs = std::filesystem;

// The new file is private from the moment it is made, and gets what the old
// one has in this order: owner (a change of owner clears set-ID bits), bytes
// (a write may clear them too), access list (which carries the permission
// bits, so that no mode grants more than it for a moment), attributes, and
// the mode with its set-ID bits last; then it is flushed, takes the old
// one's place, and the folder is flushed.
void Replace::expect_private_and_in_order(const char* how_made) const {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to give the file to nobody";
  }
  if (!can_trace()) {
    GTEST_SKIP() << "strace is missing or may not trace here";
  }
  ASSERT_EQ(chown(submit_file().c_str(), nobody, nobody), 0);
  ASSERT_EQ(chmod(submit_file().c_str(), 04750), 0);
  const std::string setfacl =
      "setfacl -m u:" + std::to_string(nobody) + ":r '" + submit_file().string() + "' 2>/dev/null";
  if (std::system(setfacl.c_str()) != 0) {
    GTEST_SKIP() << "setfacl is missing, or the file system has no access lists";
  }
  const std::string comment = "kept";
  ASSERT_EQ(setxattr(submit_file().c_str(), "user.comment", comment.data(), comment.size(), 0), 0);
  const Trace trace =
      traced_run("openat,fchown,write,fchmod,fsetxattr,fsync,linkat,rename,renameat,renameat2");

  const std::size_t made = trace.find_with(0, {"openat(", how_made, "O_WRONLY"});
  ASSERT_NE(made, std::string::npos) << trace.text();
  EXPECT_NE(trace.line(made).find(", 0600) = "), std::string::npos) << trace.line(made);
  const std::string& opened = trace.line(made);
  const std::string fd = opened.substr(opened.rfind(" = ") + 3);
  const std::string on = "(" + fd.substr(0, fd.find('<')) + "<";
  std::size_t at = made;
  const std::initializer_list<std::string> steps[] = {
      {"fchown", on, std::to_string(nobody)},
      {"write", on, "universe = vanilla"},
      {"fsetxattr", on, "system.posix_acl_access"},
      {"fsetxattr", on, "user.comment"},
      {"fchmod", on, "04750"},
      {"fsync", on},
      {"rename", "\"D_KLA1.submit\""},
      {"fsync", "B_RIWA>)"},
  };
  for (const auto& step : steps) {
    const std::size_t next = trace.find_with(at + 1, step);
    ASSERT_NE(next, std::string::npos)
        << "no " << *step.begin() << " after line " << at + 1 << ": " << trace.line(at) << "\n"
        << trace.text();
    at = next;
  }
  const struct stat after = status_of(submit_file());
  EXPECT_EQ(after.st_mode & 07777, 04750U) << std::oct << after.st_mode;
  EXPECT_EQ(after.st_uid, nobody);
  EXPECT_EQ(attribute(submit_file(), "user.comment"), comment);
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

// In a folder whose default access list names a user, a new file for one
// that had no list of its own is made with that list (masked to nothing by
// its private mode): the list goes before the mode is given, whose group
// bits would otherwise be the list's mask, granting that user for a moment
// what the final file does not.
void Replace::expect_inherited_list_gone_before_the_mode(const char* how_made) const {
  if (!can_trace()) {
    GTEST_SKIP() << "strace is missing or may not trace here";
  }
  const std::string setfacl = "setfacl -d -m u:" + std::to_string(nobody) + ":rwx '" +
                              submit_folder().string() + "' 2>/dev/null";
  if (std::system(setfacl.c_str()) != 0) {
    GTEST_SKIP() << "setfacl is missing, or the file system has no access lists";
  }
  ASSERT_EQ(chmod(submit_file().c_str(), 0640), 0);
  const Trace trace = traced_run("openat,fremovexattr,fchmod");
  const std::size_t made = trace.find_with(0, {"openat(", how_made, "O_WRONLY"});
  ASSERT_NE(made, std::string::npos) << trace.text();
  const std::string& opened = trace.line(made);
  const std::string fd = opened.substr(opened.rfind(" = ") + 3);
  const std::string on = "(" + fd.substr(0, fd.find('<')) + "<";
  const std::size_t removed =
      trace.find_with(made, {"fremovexattr", on, "system.posix_acl_access"});
  ASSERT_NE(removed, std::string::npos) << trace.text();
  const std::size_t first_mode = trace.find_with(made, {"fchmod", on});
  ASSERT_NE(first_mode, std::string::npos) << trace.text();
  EXPECT_LT(removed, first_mode) << "the mode came before the list went\n" << trace.text();
  EXPECT_EQ(attribute(submit_file(), "system.posix_acl_access"), std::nullopt);
  EXPECT_EQ(status_of(submit_file()).st_mode & 07777, 0640U);
}

// The fixed temporary name, as a run killed by SIGKILL leaves it: full size,
// the user's own. The next run removes it.
void Replace::leftover_at_the_fixed_name_is_removed() const {
  const fs::path leftover = submit_folder() / ".D_KLA1.submit.jobrunner-new";
  write_file(leftover, large_file(1, 64));
  ASSERT_EQ(chmod(leftover.c_str(), 0600), 0);
  expect_replaced(run({"0", "new"}), submit_file());
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

namespace {

// A run that says the file was written has made it durable: after the rename
// its folder is flushed, and every folder the run made is flushed into its
// parent, as a machine that loses power right after the run needs.
TEST_F(Replace, RenameAndNewFoldersAreFlushedBeforeTheRunEnds) {
  if (!can_trace()) {
    GTEST_SKIP() << "strace is missing or may not trace here";
  }
  const auto traced_run = [&] {
    return this->traced_run("mkdir,mkdirat,rename,renameat,renameat2,fsync,fdatasync");
  };
  const fs::path folder = fs::canonical(submit_folder());
  const Trace again = traced_run();
  const std::size_t renamed = again.find_call(0, "rename", "D_KLA1.submit");
  ASSERT_NE(renamed, std::string::npos) << again.text();
  EXPECT_NE(again.find_flush(renamed + 1, folder), std::string::npos) << again.text();

  // The first run on a new drive C: makes the three folders.
  fs::remove_all(drive() / "jorvu");
  const Trace first = traced_run();
  std::size_t at = 0;
  const fs::path made_folders[] = {folder.parent_path().parent_path(), folder.parent_path(),
                                   folder};
  for (const fs::path& made : made_folders) {
    const std::size_t mkdir = first.find_call(at, "mkdir", made.filename());
    ASSERT_NE(mkdir, std::string::npos) << made << "\n" << first.text();
    at = first.find_flush(mkdir + 1, made.parent_path());
    ASSERT_NE(at, std::string::npos) << made.parent_path() << " not flushed\n" << first.text();
  }
  const std::size_t first_rename = first.find_call(at, "rename", "D_KLA1.submit");
  ASSERT_NE(first_rename, std::string::npos) << first.text();
  EXPECT_NE(first.find_flush(first_rename + 1, folder), std::string::npos) << first.text();
}

// A submit folder made in a folder the run may write but not read: the new
// entry is flushed all the same, and the file is written.
TEST_F(Replace, FolderIsMadeInAFolderThatMayNotBeRead) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to run as nobody";
  }
  fs::remove_all(submit_folder());
  const fs::path parent = submit_folder().parent_path();
  ASSERT_EQ(chown(parent.c_str(), nobody, nobody), 0);
  ASSERT_EQ(chmod(parent.c_str(), 0333), 0);
  const ProgramResult result = run_as(nobody, {"0", "new"});
  ASSERT_EQ(chmod(parent.c_str(), 0755), 0);
  expect_replaced(result, submit_file());
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

TEST_F(Replace, NewFileIsPrivateAndGetsWhatTheOldOneHasInOrder) {
  expect_private_and_in_order("O_TMPFILE");
}

TEST_F(Replace, LeftoverAtTheFixedNameIsRemoved) { leftover_at_the_fixed_name_is_removed(); }

TEST_F(Replace, InheritedAccessListGoesBeforeTheMode) {
  expect_inherited_list_gone_before_the_mode("O_TMPFILE");
}

// Something at the fixed temporary name that no run of ours left is not
// removed, and does not stop the run: the new file takes a random name.
TEST_F(Replace, FixedTemporaryNameTakenByAnotherThingDoesNotBlockRuns) {
  const fs::path fixed = submit_folder() / ".D_KLA1.submit.jobrunner-new";
  struct Case {
    const char* what;
    bool as_nobody;  // the run; else root or the test's user
    void (*make)(const fs::path&);
  } const cases[] = {
      {"a folder", false, [](const fs::path& p) { fs::create_directory(p); }},
      {"a symbolic link", false, [](const fs::path& p) { fs::create_symlink("elsewhere", p); }},
      {"root's file in a sticky folder, for nobody's run", true,
       [](const fs::path& p) { write_file(p, "root's own"); }},
  };
  for (const Case& c : cases) {
    if (c.as_nobody && geteuid() != 0) {
      continue;
    }
    fs::remove_all(fixed);
    c.make(fixed);
    if (c.as_nobody) {
      ASSERT_EQ(chmod(submit_folder().c_str(), 01777), 0);
      ASSERT_EQ(chown(submit_file().c_str(), nobody, nobody), 0);
    }
    const ProgramResult result = c.as_nobody ? run_as(nobody, {"0", "new"}) : run({"0", "new"});
    expect_replaced(result, submit_file());
    EXPECT_TRUE(fs::exists(fs::symlink_status(fixed))) << c.what << ": not ours to remove";
    EXPECT_EQ(submit_folder_names(), (Names{".D_KLA1.submit.jobrunner-new", "D_KLA1.submit"}))
        << c.what;
  }
}

TEST_F(Replace, KilledRunsLeaveTheOldOrTheNewFileAndNothingElse) { killed_runs(false); }

// Another program's write lease on the file (F_SETLEASE): only an open reads
// the file's flags, and the open is what tells the holder to let go. The run
// waits for it as for a lock: let go within the bound, the file is replaced
// beside it as any other; held on past it, nothing is written.
TEST_F(Replace, FileUnderALeaseIsWaitedForThenReplacedBeside) {
  struct Case {
    const char* what;
    bool let_go;  // 300 ms after the break
  } const cases[] = {{"let go", true}, {"held on", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string earlier = write_earlier_file();
    const ino_t before = status_of(submit_file()).st_ino;
    // The holder hears of the break by SIGIO, which would end the test.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction old {};
    sigaction(SIGIO, &ignore, &old);
    UniqueFd holder(open(submit_file().c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(holder.valid());
    if (fcntl(holder.get(), F_SETLEASE, F_WRLCK) != 0) {
      sigaction(SIGIO, &old, nullptr);
      GTEST_SKIP() << "no lease: " << std::strerror(errno);
    }
    std::atomic<bool> broken = false;
    std::thread watcher([&] {
      const auto began = std::chrono::steady_clock::now();
      while (fcntl(holder.get(), F_GETLEASE) == F_WRLCK &&
             std::chrono::steady_clock::now() - began < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      broken = fcntl(holder.get(), F_GETLEASE) != F_WRLCK;
      if (c.let_go) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        fcntl(holder.get(), F_SETLEASE, F_UNLCK);
      }
    });
    const ProgramResult result = run({"0", "new"});
    watcher.join();
    fcntl(holder.get(), F_SETLEASE, F_UNLCK);
    holder.close();
    sigaction(SIGIO, &old, nullptr);
    EXPECT_TRUE(broken) << "the run never opened the file";
    if (c.let_go) {
      expect_replaced(result, submit_file());
      EXPECT_NE(status_of(submit_file()).st_ino, before) << "rewritten in place, not replaced";
      EXPECT_GE(result.seconds, 0.3) << "the lease was not waited for";
    } else {
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.err, "jobrunner: cannot write " + submit_file().string() +
                                ": locked by another program, kept as it was: " +
                                std::strerror(EWOULDBLOCK) + "\n");
      EXPECT_EQ(read_file(submit_file()), earlier);
    }
    EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
  }
}

// The same on a FUSE file system without unnamed files, where the new file
// is written under a name of the run's own: its folder lock does not reach
// runs that reach the folder beneath it by another path.
class ReplaceOnBindfs : public Replace {
 protected:
  void SetUp() override {
    fs::create_directory(folder_.path() / "backing");
    if (const std::string why = bindfs_.mount(folder_.path() / "backing", drive()); !why.empty()) {
      GTEST_SKIP() << why;
    }
    Replace::SetUp();
    const int unnamed = open(submit_folder().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_LT(unnamed, 0) << "bindfs has unnamed files now: this test no longer tests the fallback";
    ASSERT_EQ(errno, EOPNOTSUPP);
  }
  fs::path backing_file() const {
    return folder_.path() / "backing" / fs::relative(submit_file(), drive());
  }
  void runs_at_once(bool beneath);

  Bindfs bindfs_;
};

// The run's own name beside the file: the fixed one's start, a mark after.
constexpr const char* run_name_start = ".D_KLA1.submit.jobrunner-";

TEST_F(ReplaceOnBindfs, NamedNewFileIsPrivateAndGetsWhatTheOldOneHasInOrder) {
  expect_private_and_in_order(run_name_start);
}

TEST_F(ReplaceOnBindfs, KilledRunsLeaveTheOldOrTheNewFileAndNothingElse) { killed_runs(false); }

TEST_F(ReplaceOnBindfs, InheritedAccessListGoesBeforeTheMode) {
  expect_inherited_list_gone_before_the_mode(run_name_start);
}

// What a run known to be gone left under its own name is removed by the next
// run; what a live run has there (this test's own mark), and the fixed name
// (the folder lock's, whose runs this one cannot see), are left alone.
TEST_F(ReplaceOnBindfs, LeftoversOfGoneRunsAreRemovedAndLiveOnesKept) {
  const std::string live = mark_of_this_run();
  if (live.empty()) {
    GTEST_SKIP() << "/proc cannot tell a run's mark here";
  }
  // The same process, started at another moment: a run that is gone.
  const std::string gone = live + "0";
  const fs::path left_by_gone = submit_folder() / (run_name_start + gone);
  const fs::path live_one = submit_folder() / (run_name_start + live);
  const fs::path fixed = submit_folder() / ".D_KLA1.submit.jobrunner-new";
  for (const fs::path& left : {left_by_gone, live_one, fixed}) {
    write_file(left, large_file(1, 64));
    ASSERT_EQ(chmod(left.c_str(), 0600), 0);
  }
  expect_replaced(run({"0", "new"}), submit_file());
  EXPECT_FALSE(fs::exists(left_by_gone));
  EXPECT_EQ(read_file(live_one), large_file(1, 64));
  EXPECT_EQ(read_file(fixed), large_file(1, 64));
  EXPECT_EQ(submit_folder_names(), (Names{live_one.filename(), fixed.filename(), "D_KLA1.submit"}));
}

TEST_F(ReplaceOnBindfs, FixedTemporaryNameTakenByAFolderDoesNotBlockRuns) {
  const fs::path fixed = submit_folder() / ".D_KLA1.submit.jobrunner-new";
  fs::create_directory(fixed);
  expect_replaced(run({"0", "new"}), submit_file());
  EXPECT_TRUE(fs::is_directory(fixed));
  EXPECT_EQ(submit_folder_names(), (Names{".D_KLA1.submit.jobrunner-new", "D_KLA1.submit"}));
}

// A write that fails under the fixed name (a file-size limit) leaves the old
// file and nothing beside it.
TEST_F(ReplaceOnBindfs, FailedWriteLeavesNoTemporaryFile) {
  const std::string earlier = read_file(submit_file());
  RunOptions options;
  options.file_size_limit = 4096;
  const ProgramResult result = run(large_job(1, 64), options);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "jobrunner: cannot write " + submit_file().string() + ": File too large\n");
  EXPECT_EQ(read_file(submit_file()), earlier);
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

TEST_F(ReplaceOnBindfs, NamedNewFileKeepsModeAndOwnerAndLeavesNothing) {
  for (const mode_t mode : {0600, 0640, 0755, 02664, 01644, 04755}) {
    // Through the mount: FUSE keeps what it last saw of a file for a while.
    ASSERT_EQ(chown(submit_file().c_str(), nobody, nobody), 0);
    ASSERT_EQ(chmod(submit_file().c_str(), mode), 0);
    const ino_t before = status_of(backing_file()).st_ino;
    expect_replaced(run({"0", "new"}), submit_file());
    const struct stat after = status_of(backing_file());
    EXPECT_EQ(after.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(after.st_uid, nobody);
    EXPECT_EQ(after.st_gid, nobody);
    EXPECT_NE(after.st_ino, before) << "replaced by a new file, atomically";
    EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
  }
}

// Rounds of 16 runs at once, every other one on the folder beneath the view
// where `beneath` says so, with a reader of the folder beneath: each run
// writes the file, and the reader finds only whole versions with the file's
// own mode, never a new file that is still private, empty or part written.
// (It may find none for a moment: libfuse moves a file that is open through
// the mount aside before it renames another over it.)
void ReplaceOnBindfs::runs_at_once(bool beneath) {
  const mode_t mode = status_of(backing_file()).st_mode & 07777;
  const auto argument = [](int round, int run) {
    return "round-" + std::to_string(round) + "-run-" + std::to_string(run);
  };
  std::vector<std::string> versions = {read_file(backing_file())};
  for (int round = 0; round < 10; ++round) {
    for (int run = 0; run < 16; ++run) {
      versions.push_back(golden_submit_file_with("Arguments = " + argument(round, run)));
    }
  }
  std::vector<std::string> environment_beneath = environment();
  environment_beneath.back() = "JOBRUNNER_DRIVE_C=" + (folder_.path() / "backing").string();
  std::atomic<bool> done = false;
  std::size_t reads = 0;
  std::size_t private_reads = 0;
  std::size_t torn_reads = 0;  // empty ones too
  std::thread reader([&] {
    while (!done) {
      const UniqueFd file(open(backing_file().c_str(), O_RDONLY | O_CLOEXEC));
      struct stat status {};
      if (!file.valid() || fstat(file.get(), &status) != 0) {
        continue;
      }
      std::string text;
      char buffer[4096];
      for (ssize_t got; (got = read(file.get(), buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
      }
      ++reads;
      private_reads += (status.st_mode & 07777) != mode ? 1 : 0;
      torn_reads += std::find(versions.begin(), versions.end(), text) == versions.end() ? 1 : 0;
    }
  });
  for (int round = 0; round < 10; ++round) {
    std::vector<std::unique_ptr<RunningProgram>> runs;
    for (int run = 0; run < 16; ++run) {
      runs.push_back(beneath && run % 2 == 1
                         ? start({"0", argument(round, run)}, {}, environment_beneath)
                         : start({"0", argument(round, run)}));
    }
    for (auto& running : runs) {
      const ProgramResult result = running->wait();
      EXPECT_EQ(result.exit_status, 0) << "round " << round << ": " << result.err;
      EXPECT_EQ(result.err, "") << "round " << round;
    }
    const std::string now = read_file(submit_file());
    EXPECT_NE(now.find("Arguments = round-" + std::to_string(round) + "-run-"), std::string::npos)
        << now;
    EXPECT_EQ(names_in(backing_file().parent_path()), Names{"D_KLA1.submit"}) << "round " << round;
  }
  done = true;
  reader.join();
  EXPECT_EQ(private_reads, 0U) << "of " << reads << " reads beneath";
  EXPECT_EQ(torn_reads, 0U) << "of " << reads << " reads beneath";
}

// FUSE file systems work by path: once another run has renamed over the
// file, the one this run looked at cannot be read through the mount any
// more. Runs at once on such a mount each still write the file, never in
// place.
TEST_F(ReplaceOnBindfs, RunsAtOnceEachWriteTheFile) { runs_at_once(false); }

// Runs through the view and runs on the folder beneath it, at once: the two
// kinds share no lock, and never meet at a name beside the file.
TEST_F(ReplaceOnBindfs, RunsThroughTheViewAndBeneathItAtOnceNeverMeet) { runs_at_once(true); }

// Without unnamed files the new file is made under the name beside the
// file: where that cannot be made, the line names it, not the file. strace
// makes the run's call that makes it fail, found in a traced run first.
TEST_F(ReplaceOnBindfs, NameBesideThatCannotBeMadeIsNamed) {
  if (!can_trace()) {
    GTEST_SKIP() << "strace is missing or may not trace here";
  }
  const std::size_t making = traced_run("openat").ordinal_of("openat", {run_name_start, "O_CREAT"});
  ASSERT_GT(making, 0U) << "no call made the name beside the file";
  const ProgramResult result =
      run_program(under_strace({"-o", "/dev/null", "-e", "trace=openat", "-e",
                                "inject=openat:error=ENOSPC:when=" + std::to_string(making)}),
                  {"0", "in1", "in2"}, environment());
  EXPECT_EQ(result.exit_status, 1);
  const std::string start = "jobrunner: cannot make " + (submit_folder() / run_name_start).string();
  const std::string end = std::string(": ") + std::strerror(ENOSPC) + "\n";
  EXPECT_TRUE(result.err.starts_with(start) && result.err.ends_with(end)) << result.err;
  EXPECT_EQ(read_file(submit_file()), new_file());
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

// Another program removes the file while the run looks at it, through a
// file system that works by path: the look, no longer able to read it there,
// looks again, finds no file, and makes it.
TEST_F(ReplaceOnBindfs, FileRemovedDuringTheLookIsLookedForAgain) {
  if (!can_trace()) {
    GTEST_SKIP() << "strace is missing or may not trace here";
  }
  // The look's first check is whether the run may write the folder.
  bool held = false;
  const auto running = start_held("faccessat,faccessat2", 1, std::chrono::milliseconds(500), held);
  fs::remove(submit_file());
  expect_replaced(running->wait(), submit_file());
  EXPECT_TRUE(held) << "the run was not held in its look (20 s)";
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

// File systems that refuse or ignore changes a new file does not need: a run
// still writes the file, whole, and says nothing, whether the file is new
// (it gets what any new file gets there) or replaces an earlier one
// (atomically, where only the access list's removal is refused).
class ReplaceOnStrictBindfs : public Replace {
 protected:
  void SetUp() override {}  // each case mounts its own drive C:
};

TEST_F(ReplaceOnStrictBindfs, ChangesTheNewFileDoesNotNeedAreNotDemanded) {
  struct Case {
    const char* options;
    bool replaced_beside;  // the second run must make a new file; else it may
  } const cases[] = {
      {"chmod-deny", false},
      {"chmod-ignore", false},
      {"perms=a+rwx", false},
      {"xattr-ro", true},
  };
  const std::string tool_body = "echo \"[status tool ran with $# arguments]\"";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const fs::path backing = folder_.path() / ("backing-" + std::to_string(&c - cases));
    write_script(backing / "condor/bin/condor_status", tool_body);
    Bindfs bindfs;
    if (const std::string why = bindfs.mount(backing, drive(), c.options); !why.empty()) {
      GTEST_SKIP() << why;
    }
    // What a new file gets there, as the shell's `>` makes it.
    const fs::path reference = drive() / "reference";
    const int made = open(reference.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    ASSERT_GE(made, 0);
    close(made);
    const mode_t new_mode = status_of(reference).st_mode & 07777;
    fs::remove(reference);

    const ProgramResult first = run({"0", "in1", "in2"});
    EXPECT_EQ(first.exit_status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(read_file(submit_file()), golden_submit_file());
    EXPECT_EQ(status_of(submit_file()).st_mode & 07777, new_mode) << std::oct << new_mode;
    EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});

    const fs::path backing_file = backing / fs::relative(submit_file(), drive());
    const ino_t before = status_of(backing_file).st_ino;
    const ProgramResult second = run({"0", "new"});
    EXPECT_EQ(second.exit_status, 0) << second.err;
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(read_file(submit_file()), new_file());
    if (c.replaced_beside) {
      EXPECT_NE(status_of(backing_file).st_ino, before) << "replaced beside it, atomically";
    }
    EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
  }
}

}  // namespace

// SPDX-License-Identifier: Apache-2.0
// Finding the file as the kernel finds it (links followed, links of /proc
// resolved by the kernel), and the files the look shows must stay as they are.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "mounts.h"
#include "replace/linux/identity.h"
#include "replace/linux/replace_fixture.h"

namespace {

namespace fs = std::filesystem;

TEST_F(Replace, SymbolicLinksAreFollowedAndStay) {
  const fs::path elsewhere = folder_.path() / "elsewhere";
  fs::create_directories(elsewhere / "deeper");
  struct Case {
    const char* what;
    std::vector<std::pair<fs::path, fs::path>> links;  // link, and what it holds
    fs::path file;                                     // the file they lead to
  };
  const Case cases[] = {
      {"absolute link", {{submit_file(), elsewhere / "real.submit"}}, elsewhere / "real.submit"},
      {"chain of relative links",
       {{submit_file(), "../../../../elsewhere/hop"}, {elsewhere / "hop", "deeper/real.submit"}},
       elsewhere / "deeper/real.submit"},
      {"dangling link",
       {{submit_file(), elsewhere / "not-yet.submit"}},
       elsewhere / "not-yet.submit"},
  };
  for (const Case& c : cases) {
    fs::remove(submit_file());
    for (const auto& [link, target] : c.links) {
      fs::remove(link);
      fs::create_symlink(target, link);
    }
    const bool existed = c.file.filename() != "not-yet.submit";
    if (existed) {
      write_file(c.file, "the old file");
      ASSERT_EQ(chmod(c.file.c_str(), 0600), 0);
    }
    expect_replaced(run({"0", "new"}), c.file);
    for (const auto& [link, target] : c.links) {
      EXPECT_TRUE(fs::is_symlink(link)) << c.what << ": " << link;
      EXPECT_EQ(fs::read_symlink(link), target) << c.what;
    }
    EXPECT_EQ(status_of(c.file).st_mode & 07777, existed ? 0600U : 0666U & ~umask_now()) << c.what;
    EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"}) << c.what;
  }
}

// Links of /proc (an open file's /proc/self/fd/N, and /dev/stdout, which
// leads there) are resolved by the kernel itself, not by their text: the run
// writes to the open file they name, as the shell's `>` would, be it a pipe
// or a file that has no name any more.
TEST_F(Replace, LinksToAnOpenFileWriteToThatFile) {
  const fs::path gone = folder_.path() / "gone";
  fs::create_directory(gone);
  struct Case {
    const char* link;
    const char* shell;  // runs the program ("$@") with the file the link names open
  } const cases[] = {
      {"/dev/stdout", R"({ "$@" 0 new; echo "exit $?" >&2; } | cat)"},
      {"/proc/self/fd/1", R"({ "$@" 0 new; echo "exit $?" >&2; } | cat)"},
      {"/dev/fd/4", R"(exec 4>"$f"; rm "$f"; "$@" 0 new; echo "exit $?" >&2; cat /proc/$$/fd/4)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.link) + " from " + c.shell);
    fs::remove(submit_file());
    fs::create_symlink(c.link, submit_file());
    // The file to open first ($f), then the program's command.
    std::vector<std::string> shell = {"-c", std::string("f=$1; shift; ") + c.shell, "sh",
                                      (gone / "stdout").string()};
    const std::vector<std::string> jobrunner = command();
    shell.insert(shell.end(), jobrunner.begin(), jobrunner.end());
    const ProgramResult result = run_program({"/bin/sh"}, shell, environment());
    EXPECT_EQ(result.err, "exit 0\n");
    EXPECT_NE(result.out.find(new_file()), std::string::npos) << result.out;
    EXPECT_EQ(fs::read_symlink(submit_file()), c.link);
    EXPECT_TRUE(fs::is_empty(gone)) << "a file was made from the link's text";
    fs::remove_all(gone / "stdout (deleted)");
  }
}

// A file its user may not write is left as it is, as the shell's `>` would
// leave it, though the folder would let a new file take its place; root
// writes it, as `>` does, and it keeps its mode.
TEST_F(Replace, FileTheRunMayNotWriteIsKept) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to run as nobody";
  }
  ASSERT_TRUE(give_folder_and_file_to(nobody));
  for (const mode_t mode : {0444, 0400, 0555}) {
    SCOPED_TRACE(std::to_string(mode));
    ASSERT_EQ(chmod(submit_file().c_str(), mode), 0);
    const std::string earlier = read_file(submit_file());
    const ProgramResult refused = run_as(nobody, {"0", "new"});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.err, "jobrunner: cannot write " + submit_file().string() + ": " +
                               std::strerror(EACCES) + "\n");
    EXPECT_EQ(read_file(submit_file()), earlier);
    expect_replaced(run({"0", "new"}), submit_file());
    EXPECT_EQ(status_of(submit_file()).st_mode & 07777, mode);
    EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
  }
}

// On a file system mounted read-only the run says so, whether the file is
// there or not yet, in which case it names the folder it could not write.
TEST_F(Replace, ReadOnlyFileSystemIsNamed) {
  if (const std::string why = enter_private_mount_namespace(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const std::string folder = drive().string();
  for (const bool there : {true, false}) {
    SCOPED_TRACE(there ? "the file there" : "no file yet");
    if (!there) {
      fs::remove(submit_file());
    }
    ASSERT_EQ(mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr), 0);
    ASSERT_EQ(mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    const ProgramResult result = run({"0", "new"});
    umount2(folder.c_str(), MNT_DETACH);
    EXPECT_EQ(result.exit_status, 1);
    const std::string object = there ? "" : submit_folder().string() + ": ";
    EXPECT_EQ(result.err, "jobrunner: cannot write " + submit_file().string() + ": " + object +
                              std::strerror(EROFS) + "\n");
    EXPECT_EQ(fs::exists(submit_file()), there);
  }
}

// Another program removes the name of a file with a second name between the
// run's look and its open for the rewrite in place: the run looks again,
// finds no file, and makes one; the other name keeps the old bytes.
TEST_F(Replace, NameRemovedBeforeTheRewriteIsLookedForAgain) {
  if (!can_trace()) {
    GTEST_SKIP() << "strace is missing or may not trace here";
  }
  const std::string earlier = read_file(submit_file());
  const fs::path second_name = folder_.path() / "second-name";
  fs::create_hard_link(submit_file(), second_name);
  // The look reads the file's attributes once, then the rewrite opens it.
  bool held = false;
  const auto running = start_held("listxattr", 1, std::chrono::milliseconds(500), held);
  fs::remove(submit_file());
  expect_replaced(running->wait(), submit_file());
  EXPECT_TRUE(held) << "the run was not held after its look (20 s)";
  EXPECT_EQ(read_file(second_name), earlier);
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

TEST_F(Replace, DirectoryInThePlaceOfTheFileIsReported) {
  fs::remove(submit_file());
  fs::create_directory(submit_file());
  const ProgramResult result = run({"0", "new"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "jobrunner: cannot write " + submit_file().string() + ": Is a directory\n");
  EXPECT_TRUE(fs::is_directory(submit_file()));
}

// Another user swapping the name in a shared sticky folder between a link to
// root's file, a FIFO and a file of theirs while root runs: whatever fails
// because the name changed since the look is looked at again, and said as
// the look then finds it, or as a replacement by another program; never as
// the bare error of a call that met another thing than the look had found.
// With fs.protected_symlinks on, the linked file is never written; with
// fs.protected_regular and fs.protected_fifos off, root's run opens the other
// user's file and FIFO, as `>` would, and so meets every swap after its look.
// The settings are files bound over them, in this test's own mount namespace.
TEST_F(Replace, NameSwappedByAnotherUserIsLookedAtAgain) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to act as another user";
  }
  const std::pair<const char*, const char*> settings[] = {
      {"protected_symlinks", "1\n"}, {"protected_regular", "0\n"}, {"protected_fifos", "0\n"}};
  BindMount protections[std::size(settings)];
  for (std::size_t i = 0; i < std::size(settings); ++i) {
    const fs::path setting = folder_.path() / settings[i].first;
    write_file(setting, settings[i].second);
    const std::string why =
        protections[i].mount(setting, fs::path("/proc/sys/fs") / settings[i].first);
    if (!why.empty()) {
      GTEST_SKIP() << why;
    }
  }
  const fs::path victim = folder_.path() / "victim";
  write_file(victim, "root's own");
  fs::permissions(folder_.path(), fs::perms::others_exec, fs::perm_options::add);
  ASSERT_EQ(chmod(submit_folder().c_str(), 01777), 0);
  ASSERT_EQ(chown(submit_file().c_str(), nobody, nobody), 0);
  std::atomic<bool> stop = false;
  std::atomic<int> swaps = 0;
  // The swapping thread acts on files as nobody, without root's privileges
  // over them, which go with its file-system user.
  std::thread swapper([&] {
    if (syscall(SYS_setfsgid, nobody) < 0 || syscall(SYS_setfsuid, nobody) < 0) {
      return;
    }
    const fs::path swap = submit_folder() / "swap";
    for (unsigned turn = 0; !stop; ++turn) {
      unlink(swap.c_str());
      switch (turn % 3) {
        case 0:
          symlink(victim.c_str(), swap.c_str());
          break;
        case 1:
          mkfifo(swap.c_str(), 0666);
          break;
        default:
          if (const int fd = open(swap.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
              fd >= 0) {
            close(fd);
          }
      }
      swaps += rename(swap.c_str(), submit_file().c_str()) == 0 ? 1 : 0;
    }
  });
  const std::string said = "jobrunner: cannot write " + submit_file().string() + ": ";
  const std::string allowed[] = {
      "a link in a shared folder was not followed: " + std::string(std::strerror(EACCES)),
      "another program replaced the file meanwhile: " + std::string(std::strerror(EAGAIN)),
      std::strerror(ENXIO),  // a FIFO without a reader, found so twice
  };
  std::map<std::string, int> outcomes;
  for (int run_number = 0; run_number < 150; ++run_number) {
    const ProgramResult result = run({"0", "new"});
    std::string outcome = result.err.starts_with(said)
                              ? result.err.substr(said.size(), result.err.size() - said.size() - 1)
                              : result.err;
    EXPECT_TRUE(result.exit_status == 0 ||
                std::find(std::begin(allowed), std::end(allowed), outcome) != std::end(allowed))
        << "run " << run_number << ": " << result.err;
    EXPECT_EQ(result.exit_status == 0, result.err.empty()) << result.err;
    ++outcomes[result.exit_status == 0 ? "written" : outcome];
  }
  stop = true;
  swapper.join();
  EXPECT_GT(swaps, 150) << "the name was not swapped while the runs ran";
  EXPECT_EQ(read_file(victim), "root's own");
  for (const auto& [outcome, count] : outcomes) {
    std::printf("[ swaps ] %d run(s): %s\n", count, outcome.c_str());
  }
}

}  // namespace

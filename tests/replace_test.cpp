// SPDX-License-Identifier: Apache-2.0
// Replacing the submit file keeps what the user set on it: its mode, owner
// and group, the links that lead to it, its other names; and a run killed at
// any moment leaves the old file or the new one, and nothing beside it.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "golden.h"
#include "program_fixture.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

constexpr uid_t nobody = 65534;

mode_t umask_now() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

struct stat status_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status;
}

// The calls of a traced run, one a line, as strace shows them with each
// descriptor's path beside it.
class Trace {
 public:
  explicit Trace(const fs::path& log) {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
      lines_.push_back(line);
    }
  }

  // The first successful call at or after line `from` that `matches`, or npos.
  template <typename Matches>
  std::size_t find(std::size_t from, Matches matches) const {
    for (std::size_t i = from; i < lines_.size(); ++i) {
      if (lines_[i].ends_with("= 0") && matches(lines_[i])) {
        return i;
      }
    }
    return std::string::npos;
  }

  // A call `name` (or its *at form) whose last path names `entry`.
  std::size_t find_call(std::size_t from, std::string_view name, const std::string& entry) const {
    return find(from, [&](const std::string& line) {
      return line.find(name) != std::string::npos &&
             (line.find("/" + entry + '"') != std::string::npos ||
              line.find('"' + entry + '"') != std::string::npos);
    });
  }

  // An fsync or fdatasync of a descriptor open on `folder`.
  std::size_t find_flush(std::size_t from, const fs::path& folder) const {
    std::string on = folder.string();
    on.insert(0, 1, '<');
    on += ">)";
    return find(from, [&](const std::string& line) {
      return (line.find("fsync(") != std::string::npos ||
              line.find("fdatasync(") != std::string::npos) &&
             line.find(on) != std::string::npos;
    });
  }

  std::string text() const {
    std::string all;
    for (const std::string& line : lines_) {
      all += line + '\n';
    }
    return all;
  }

 private:
  std::vector<std::string> lines_;
};

class Replace : public Program {
 protected:
  void SetUp() override {
    install_status_tool();
    ASSERT_EQ(run({"0", "in1", "in2"}).exit_status, 0);
  }

  // The file a run with the single job argument "new" writes.
  static std::string new_file() {
    const std::string golden = golden_submit_file();
    return golden.substr(0, golden.find("Arguments =")) + "Arguments = new\r\nqueue";
  }

  // Runs with the job argument "new" and expects it to have written the file.
  void expect_replaced(const ProgramResult& result, const fs::path& file) const {
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(file), new_file());
  }
};

TEST_F(Replace, ExistingFileKeepsItsMode) {
  for (const mode_t mode : {0600, 0640, 0604, 0660, 0755}) {
    ASSERT_EQ(chmod(submit_file().c_str(), mode), 0);
    const mode_t old_mask = umask(077);
    const ProgramResult result = run({"0", "new"});
    umask(old_mask);
    expect_replaced(result, submit_file());
    EXPECT_EQ(status_of(submit_file()).st_mode & 07777, mode) << std::oct << mode;
  }
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

TEST_F(Replace, NewFileHasTheUmasksPermissions) {
  fs::remove(submit_file());
  const mode_t old_mask = umask(027);
  const ProgramResult result = run({"0", "new"});
  umask(old_mask);
  expect_replaced(result, submit_file());
  EXPECT_EQ(status_of(submit_file()).st_mode & 07777, 0640U);
}

TEST_F(Replace, RootKeepsTheFilesOwnerAndGroup) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root may give a file to another user";
  }
  ASSERT_EQ(chown(submit_file().c_str(), nobody, nobody), 0);
  ASSERT_EQ(chmod(submit_file().c_str(), 0600), 0);
  const ino_t before = status_of(submit_file()).st_ino;
  expect_replaced(run({"0", "new"}), submit_file());
  const struct stat after = status_of(submit_file());
  EXPECT_EQ(after.st_uid, nobody);
  EXPECT_EQ(after.st_gid, nobody);
  EXPECT_EQ(after.st_mode & 07777, 0600U);
  EXPECT_NE(after.st_ino, before) << "replaced by a new file, atomically";
}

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

TEST_F(Replace, FileWithOtherNamesIsRewrittenInPlace) {
  const fs::path second = folder_.path() / "second-name";
  fs::create_hard_link(submit_file(), second);
  const ino_t before = status_of(submit_file()).st_ino;
  expect_replaced(run({"0", "new"}), submit_file());
  EXPECT_EQ(read_file(second), new_file());
  EXPECT_EQ(status_of(submit_file()).st_ino, before);
  EXPECT_EQ(fs::hard_link_count(submit_file()), 2U);
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

TEST_F(Replace, WritableFileInAFolderThatIsNotIsRewrittenInPlace) {
  const ino_t before = status_of(submit_file()).st_ino;
  ProgramResult result;
  if (geteuid() == 0) {
    // The folder stays root's; the file becomes the user's.
    ASSERT_EQ(chown(submit_file().c_str(), nobody, nobody), 0);
    result = run_as(nobody, {"0", "new"});
  } else {
    fs::permissions(submit_folder(), fs::perms::owner_read | fs::perms::owner_exec);
    result = run({"0", "new"});
  }
  expect_replaced(result, submit_file());
  EXPECT_EQ(status_of(submit_file()).st_ino, before);
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

TEST_F(Replace, OwnerThatCannotBeGivenMeansInPlace) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs a file of another user's that this user may write";
  }
  // Root's file, writable by all, in a folder nobody may write too.
  ASSERT_EQ(chmod(submit_file().c_str(), 0666), 0);
  ASSERT_EQ(chmod(submit_folder().c_str(), 0777), 0);
  const ino_t before = status_of(submit_file()).st_ino;
  expect_replaced(run_as(nobody, {"0", "new"}), submit_file());
  const struct stat after = status_of(submit_file());
  EXPECT_EQ(after.st_uid, 0U);
  EXPECT_EQ(after.st_mode & 07777, 0666U);
  EXPECT_EQ(after.st_ino, before);
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

TEST_F(Replace, FileWithAnAccessListIsRewrittenInPlace) {
  const std::string setfacl =
      "setfacl -m u:" + std::to_string(nobody) + ":r '" + submit_file().string() + "' 2>/dev/null";
  if (std::system(setfacl.c_str()) != 0) {
    GTEST_SKIP() << "setfacl is missing, or the file system has no access lists";
  }
  const ino_t before = status_of(submit_file()).st_ino;
  expect_replaced(run({"0", "new"}), submit_file());
  EXPECT_EQ(status_of(submit_file()).st_ino, before);
}

// A run that says the file was written has made it durable: after the rename
// its folder is flushed, and every folder the run made is flushed into its
// parent, as a machine that loses power right after the run needs.
TEST_F(Replace, RenameAndNewFoldersAreFlushedBeforeTheRunEnds) {
  if (std::system("strace -o /dev/null true 2>/dev/null") != 0) {
    GTEST_SKIP() << "strace is missing or may not trace here";
  }
  const fs::path log = folder_.path() / "trace";
  const auto traced_run = [&] {
    const ProgramResult result =
        run_program("/usr/bin/strace",
                    // LeakSanitizer cannot work under ptrace; the untraced runs check leaks.
                    {"-f", "-qq", "-y", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e", "signal=none",
                     "-e", "trace=mkdir,mkdirat,rename,renameat,renameat2,fsync,fdatasync", "-o",
                     log.string(), JOBRUNNER_PATH, "0", "new"},
                    environment());
    expect_replaced(result, submit_file());
    return Trace(log);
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

TEST_F(Replace, DirectoryInThePlaceOfTheFileIsReported) {
  fs::remove(submit_file());
  fs::create_directory(submit_file());
  const ProgramResult result = run({"0", "new"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "jobrunner: cannot write " + submit_file().string() + ": Is a directory\n");
  EXPECT_TRUE(fs::is_directory(submit_file()));
}

// Runs killed at random moments while they write a large file: the file is
// always the old version or the new one, whole. SIGINT leaves nothing beside
// it. SIGKILL cannot be held off between naming the new file and the rename,
// a few microseconds; a name it leaves there is removed by the next run.
TEST_F(Replace, KilledRunsLeaveTheOldOrTheNewFileAndNothingElse) {
  const std::string head = new_file().substr(0, new_file().find("Arguments ="));
  const auto version = [](int run_number) {
    std::vector<std::string> arguments = {"0"};
    arguments.insert(arguments.end(), 20'000, "run-" + std::to_string(run_number) + "-xxxxxxxx");
    return arguments;
  };
  const auto text_of = [&](const std::vector<std::string>& arguments) {
    std::string line = "Arguments =";
    for (std::size_t a = 1; a < arguments.size(); ++a) {
      line += " " + arguments[a];
    }
    return head + line + "\r\nqueue";
  };
  // How long an unkilled run takes, so that the kills spread over all of it.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run(version(0)).exit_status, 0);
  const auto whole_run = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  std::string current = read_file(submit_file());
  ASSERT_EQ(current, text_of(version(0)));

  std::mt19937 random(20261224);
  std::uniform_int_distribution<long> instant(0, whole_run.count());
  int replaced = 0;
  int left_by_sigkill = 0;
  bool stale = false;  // a name a SIGKILL left is there
  for (int i = 1; i <= 300; ++i) {
    const int signal = i % 2 == 0 ? SIGINT : SIGKILL;
    const std::vector<std::string> arguments = version(i);
    RunningProgram running(JOBRUNNER_PATH, arguments, environment(), RunOptions{});
    std::this_thread::sleep_for(std::chrono::microseconds(instant(random)));
    kill(running.pid(), signal);
    running.wait();

    const std::string now = read_file(submit_file());
    const std::string expected_new = text_of(arguments);
    ASSERT_TRUE(now == current || now == expected_new) << "run " << i << ": a torn file";
    replaced += now == expected_new ? 1 : 0;
    current = now;
    // A name left by SIGKILL stays until a later run gets as far as naming
    // its own file; a run killed before that leaves it there.
    Names names = submit_folder_names();
    const bool left_over = names.size() == 2;
    if (left_over) {
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names[0], ".D_KLA1.submit.jobrunner-new") << "run " << i;
      EXPECT_TRUE(signal == SIGKILL || stale) << "run " << i << ": left by SIGINT";
      left_by_sigkill += stale ? 0 : 1;
      names.erase(names.begin());
    }
    stale = left_over;
    ASSERT_EQ(names, Names{"D_KLA1.submit"}) << "run " << i << ", killed by " << signal;
  }
  // The next complete run removes what a SIGKILL left.
  ASSERT_EQ(run({"0", "new"}).exit_status, 0);
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
  EXPECT_EQ(read_file(submit_file()), new_file());
  std::printf(
      "[ kills ] %d of 300 runs replaced the file before the kill; %d name(s) left by "
      "SIGKILL and removed by a later run\n",
      replaced, left_by_sigkill);
}

}  // namespace

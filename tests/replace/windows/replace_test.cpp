// SPDX-License-Identifier: Apache-2.0
// Replacing the submit file on Windows against other runs at the same time,
// after runs that were killed, beside readers that hold it open, and with
// attributes set on it.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "golden.h"
#include "program_fixture.h"
#include "replace/temporary_name.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Job arguments of a few kilobytes that name their run.
std::vector<std::string> arguments_of_run(const std::string& name) {
  return {name, std::string(30000, 'x'), name};
}

// The file a run with arguments_of_run(name) writes.
std::string description_of_run(const std::string& name) {
  return golden_submit_file_with("Arguments = " + name + " " + std::string(30000, 'x') + " " +
                                 name);
}

// The folder's lock, as the runs name it.
const wchar_t* const folder_lock_name = L"Global\\jobrunner-folder-C:/JORVU/TEST23/B_RIWA/";
// The claim of the random name 0badf00d beside the submit file.
const wchar_t* const claim_name =
    L"Global\\jobrunner-name-C:/JORVU/TEST23/B_RIWA/.D_KLA1.SUBMIT.0BADF00D";
const wchar_t* const submit_path = L"C:\\jorvu\\test23\\B_RIWA\\D_KLA1.submit";

// How long a test waits for one of its runs, far beyond the run's own bound,
// so that only a machine that stopped running it reaches it.
constexpr DWORD run_wait_bound_ms = 60'000;

// Waits for `run`, `what` in the test's words; one that outlasts the bound
// is said to have, and ended.
DWORD wait_for(ChildProcess& run, const std::string& what) {
  if (!run.ended_within(run_wait_bound_ms)) {
    ADD_FAILURE() << what << " did not end within " << run_wait_bound_ms / 1000
                  << " s: it was ended";
    run.terminate();
  }
  return run.wait();
}

// A reader of the submit file that lets no one else delete or rename it
// (FILE_SHARE_READ only), which keeps every replacement out while it holds
// the file.
HANDLE reader_in_the_way() {
  return CreateFileW(submit_path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

class RunsAtOnce : public EndToEnd {
 protected:
  // Rounds of `count` runs started at one moment: each must exit 0 and leave
  // one run's whole file and nothing beside it. Where `may_outlast` is set,
  // a run may instead fail past its bound, at the step that puts the file
  // in place, naming the file.
  void all_write(int rounds, int count, bool may_outlast = false) {
    install_marker_tool();
    const TemporaryFolder errors;
    for (int round = 0; round < rounds; ++round) {
      std::set<std::string> descriptions;
      std::vector<ChildProcess> runs;
      for (int i = 0; i < count; ++i) {
        const std::string name = "round" + std::to_string(round) + "-run" + std::to_string(i);
        const std::vector<std::string> job_arguments = arguments_of_run(name);
        descriptions.insert(description_of_run(name));
        std::vector<std::string> arguments = {"0"};
        arguments.insert(arguments.end(), job_arguments.begin(), job_arguments.end());
        runs.push_back(start(arguments, {}, errors.path() / std::to_string(i), true));
        ASSERT_TRUE(runs.back().started()) << "error " << runs.back().start_error();
      }
      for (ChildProcess& run : runs) {
        run.resume();
      }
      for (int i = 0; i < count; ++i) {
        const DWORD exit_status =
            wait_for(runs[static_cast<std::size_t>(i)],
                     "round " + std::to_string(round) + ", run " + std::to_string(i));
        const std::string err = read_file(errors.path() / std::to_string(i));
        if (may_outlast && exit_status == 1) {
          // Past the deadline: the write, or the rename of the new file over it.
          EXPECT_TRUE(err.starts_with("jobrunner: cannot write " + submit_file_named() + ": ") ||
                      (err.starts_with("jobrunner: cannot rename ") &&
                       err.find(" to " + submit_file_named() + ": ") != std::string::npos))
              << "round " << round << ", run " << i << ": " << err;
          continue;
        }
        EXPECT_EQ(exit_status, 0U) << "round " << round << ", run " << i << ": " << err;
      }
      runs.clear();
      EXPECT_EQ(descriptions.count(read_file(submit_file())), 1U)
          << "round " << round << ": the file is no run's whole description";
      EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"}) << "round " << round;
    }
  }
};

TEST_F(RunsAtOnce, BesideAnotherProgramHoldingTheFolderLockAllWriteAndLeaveNothing) {
  ASSERT_EQ(run({"0", "in0"}).exit_status, 0);
  const HANDLE held = CreateMutexW(nullptr, TRUE, folder_lock_name);
  ASSERT_NE(held, nullptr);
  all_write(3, 10);
  CloseHandle(held);
}

TEST_F(RunsAtOnce, RunsAtOnceAllWriteAndLeaveOneRunsWholeFile) { all_write(3, 20); }

// A reader that opens the file and closes it again, over and over, without
// letting others delete it (FILE_SHARE_READ), is in the way of every
// replacement now and then.
TEST_F(RunsAtOnce, BesideAReaderInALoopLeaveNothing) {
  ASSERT_EQ(run({"0", "in0"}).exit_status, 0);
  std::atomic<bool> done{false};
  std::thread reader([&done] {
    while (!done) {
      const HANDLE file = reader_in_the_way();
      if (file != INVALID_HANDLE_VALUE) {
        Sleep(1);
        CloseHandle(file);
      }
    }
  });
  all_write(1, 50, true);
  done = true;
  reader.join();
}

TEST_F(EndToEnd, FolderLockHeldByAnotherProgramDelaysARunByTheBoundAtMost) {
  install_marker_tool();
  const double unhindered = run({"0", "in0"}).seconds;
  // The runs' lock for the submit file's folder, taken and never given back.
  const HANDLE held = CreateMutexW(nullptr, TRUE, folder_lock_name);
  ASSERT_NE(held, nullptr);
  ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  const ProgramResult result = run({"0", "in1", "in2"});
  CloseHandle(held);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(read_file(submit_file()), golden_submit_file());
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
  // The lock is waited for half the 2 s bound: the run's retries have the
  // rest. A bound several times longer shows here.
  EXPECT_GE(result.seconds, 0.9) << "the run did not wait for the lock";
  EXPECT_LT(result.seconds, unhindered + 6.0) << "the run waited past its bound";
}

// No status tool: a run killed while it starts one would leave the tool
// waiting for ever under Wine.
TEST_F(EndToEnd, KilledRunsLeaveNothingAfterTheNextCleanRun) {
  std::vector<std::string> arguments = {"0"};
  const std::vector<std::string> job_arguments = arguments_of_run("killed");
  arguments.insert(arguments.end(), job_arguments.begin(), job_arguments.end());
  const double whole_run = run(arguments).seconds;
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> instant(0, static_cast<int>(whole_run * 1000));
  for (int i = 0; i < 80; ++i) {
    ChildProcess killed = start(arguments);
    ASSERT_TRUE(killed.started()) << "error " << killed.start_error();
    Sleep(static_cast<DWORD>(instant(random)));
    killed.terminate();
  }
  ASSERT_EQ(run({"0", "in1", "in2"}).exit_status, 0);
  EXPECT_EQ(read_file(submit_file()), golden_submit_file());
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

TEST_F(EndToEnd, LeftoversAtTheFixedNamesGoWithTheNextRun) {
  install_marker_tool();
  struct Case {
    const char* name;
    bool old_file;
    std::vector<std::string> leftovers;  // files at these names
    std::string folder;                  // a folder at this name, which is not ours
  };
  const Case cases[] = {
      {"the new file of a killed run", true, {".D_KLA1.submit.jobrunner-new"}, ""},
      {"the backup of a killed run", true, {".D_KLA1.submit.jobrunner-old"}, ""},
      {"only the backup: the old file", false, {".D_KLA1.submit.jobrunner-old"}, ""},
      {"both", false, {".D_KLA1.submit.jobrunner-new", ".D_KLA1.submit.jobrunner-old"}, ""},
      {"a folder at the fixed name", true, {}, ".D_KLA1.submit.jobrunner-new"},
      {"the new file of a gone run under a random name", true, {".D_KLA1.submit.0badf00d"}, ""},
      {"the backup of a gone run under a random name",
       true,
       {".D_KLA1.submit.0badf00d.jobrunner-old"},
       ""},
      {"only a random name's backup: the old file",
       false,
       {".D_KLA1.submit.0badf00d", ".D_KLA1.submit.0badf00d.jobrunner-old"},
       ""},
  };
  for (const Case& c : cases) {
    fs::remove_all(submit_folder());
    fs::create_directories(submit_folder());
    if (c.old_file) {
      write_file(submit_file(), "the old file");
    }
    for (const std::string& name : c.leftovers) {
      write_file(submit_folder() / name, "left by a killed run");
    }
    if (!c.folder.empty()) {
      fs::create_directories(submit_folder() / c.folder / "inside");
    }
    const ProgramResult result = run({"0", "in1", "in2"});
    EXPECT_EQ(result.exit_status, 0) << c.name << ": " << result.err;
    EXPECT_EQ(read_file(submit_file()), golden_submit_file()) << c.name;
    Names expected;
    if (!c.folder.empty()) {
      expected.push_back(c.folder);
      EXPECT_TRUE(fs::is_directory(submit_folder() / c.folder / "inside")) << c.name;
    }
    expected.push_back("D_KLA1.submit");
    EXPECT_EQ(submit_folder_names(), expected) << c.name;
  }
}

// What a run that lives has under a random name is its own: another run
// leaves it alone, whoever's run it is.
class ClaimedNames : public EndToEnd {
 protected:
  // With the random name 0badf00d claimed, its file and backup beside the
  // submit file stay through a run, which writes its own file.
  void stay_through_a_run() {
    const Names names = {".D_KLA1.submit.0badf00d", ".D_KLA1.submit.0badf00d.jobrunner-old"};
    for (const std::string& name : names) {
      write_file(submit_folder() / name, "a live run's");
    }
    const ProgramResult result = run({"0", "in1", "in2"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(read_file(submit_file()), golden_submit_file());
    EXPECT_EQ(submit_folder_names(), (Names{names[0], names[1], "D_KLA1.submit"}));
  }
};

TEST_F(ClaimedNames, ARunThatLivesKeepsItsRandomNames) {
  install_marker_tool();
  ASSERT_EQ(run({"0", "old"}).exit_status, 0);
  const HANDLE claim = CreateMutexW(nullptr, FALSE, claim_name);
  ASSERT_NE(claim, nullptr);
  stay_through_a_run();
  CloseHandle(claim);
}

// Another user's run claims its random names by mutexes this run may not
// open. Under Wine every process is one user: such a claim is one whose
// access list lets no one in, which Wine too refuses to make again.
TEST_F(ClaimedNames, AnotherUsersRunThatLivesKeepsItsRandomNames) {
  install_marker_tool();
  ASSERT_EQ(run({"0", "old"}).exit_status, 0);
  SECURITY_DESCRIPTOR denied{};
  ASSERT_NE(InitializeSecurityDescriptor(&denied, SECURITY_DESCRIPTOR_REVISION), 0);
  ACL no_one{};
  ASSERT_NE(InitializeAcl(&no_one, sizeof no_one, ACL_REVISION), 0);
  ASSERT_NE(SetSecurityDescriptorDacl(&denied, TRUE, &no_one, FALSE), 0);
  SECURITY_ATTRIBUTES others{sizeof others, &denied, FALSE};
  const HANDLE claim = CreateMutexW(&others, FALSE, claim_name);
  ASSERT_NE(claim, nullptr);
  const HANDLE again = CreateMutexW(nullptr, FALSE, claim_name);
  const DWORD refused = GetLastError();
  if (again != nullptr) {
    CloseHandle(again);
    CloseHandle(claim);
    GTEST_SKIP() << "this system makes again a mutex whose access list lets no one in (error "
                 << refused << "): another user's claim cannot be stood in for";
  }
  ASSERT_EQ(refused, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  stay_through_a_run();
  CloseHandle(claim);
}

// A run that could not have the folder's lock goes on under a random name
// of its own; the next run, which has the lock, sweeps what gone runs left
// and must leave that name alone while its run lives. The first run is held
// in its swap by a reader in the way, and stopped there once its new file is
// seen, so that the sweep meets it every time.
TEST_F(EndToEnd, ARunWithoutTheFolderLockKeepsItsNewFileFromTheNextRunsSweep) {
  install_marker_tool();
  ASSERT_EQ(run({"0", "old"}).exit_status, 0);
  const HANDLE lock = CreateMutexW(nullptr, TRUE, folder_lock_name);
  ASSERT_NE(lock, nullptr);
  const HANDLE reader = reader_in_the_way();
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  const TemporaryFolder errors;
  ChildProcess first = start({"0", "first"}, {}, errors.path() / "first");
  ASSERT_TRUE(first.started()) << "error " << first.start_error();
  // Its new file under a random name, made once it gave up on the lock.
  std::string seen;
  for (int polls = 0; seen.empty() && polls < 30'000; ++polls) {
    for (const std::string& name : submit_folder_names()) {
      if (random_name_of("D_KLA1.submit", name) == name) {
        seen = name;
      }
    }
    if (seen.empty() && first.ended_within(1)) {
      break;
    }
  }
  first.suspend();
  ReleaseMutex(lock);
  CloseHandle(lock);
  CloseHandle(reader);
  ASSERT_FALSE(seen.empty()) << "the first run made no file under a random name (it said: "
                             << read_file(errors.path() / "first") << ")";
  ChildProcess next = start({"0", "in1", "in2"}, {}, errors.path() / "next");
  ASSERT_TRUE(next.started()) << "error " << next.start_error();
  EXPECT_EQ(wait_for(next, "the next run"), 0U) << read_file(errors.path() / "next");
  EXPECT_EQ(read_file(submit_file()), golden_submit_file());
  EXPECT_EQ(submit_folder_names(), (Names{seen, "D_KLA1.submit"}))
      << "the next run's sweep took the live run's new file";
  first.resume();
  const DWORD first_status = wait_for(first, "the first run");
  const std::string first_err = read_file(errors.path() / "first");
  // Let go again, it goes on within its bound, or says it is past it.
  if (first_status == 0) {
    EXPECT_EQ(read_file(submit_file()), golden_submit_file_with("Arguments = first"));
  } else {
    EXPECT_EQ(first_status, 1U);
    EXPECT_TRUE(first_err.starts_with("jobrunner: cannot rename ") ||
                first_err.starts_with("jobrunner: cannot write "))
        << first_err;
  }
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

// ReplaceFileW refuses a read-only file however long it is tried: the run
// refuses it at once.
TEST_F(EndToEnd, ReadOnlyFileIsRefusedAtOnce) {
  install_marker_tool();
  const double unhindered = run({"0", "old"}).seconds;
  const std::wstring file = L"C:\\jorvu\\test23\\B_RIWA\\D_KLA1.submit";
  ASSERT_NE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY), 0);
  const ProgramResult result = run({"0", "in1", "in2"});
  SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.err.find("jobrunner: cannot write " + submit_file_named() + ": "),
            std::string::npos)
      << result.err;
  EXPECT_EQ(read_file(submit_file()), golden_submit_file_with("Arguments = old"));
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
  // Retries would cost most of the 2 s bound.
  EXPECT_LT(result.seconds, unhindered + 1.0) << "the run tried again and again";
}

// Microsoft documents that ReplaceFileW keeps the old file's times, access
// list, encryption and compression, not its attributes; Wine's drops them.
TEST_F(EndToEnd, HiddenAndSystemAttributesStayOnTheReplacedFile) {
  install_marker_tool();
  const std::wstring file = L"C:\\jorvu\\test23\\B_RIWA\\D_KLA1.submit";
  constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  for (const DWORD attributes :
       {DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_SYSTEM}, kept}) {
    ASSERT_EQ(run({"0", "old"}).exit_status, 0);
    ASSERT_NE(SetFileAttributesW(file.c_str(), attributes), 0);
    const ProgramResult result = run({"0", "in1", "in2"});
    EXPECT_EQ(result.exit_status, 0) << attributes << ": " << result.err;
    EXPECT_EQ(read_file(submit_file()), golden_submit_file()) << attributes;
    EXPECT_EQ(GetFileAttributesW(file.c_str()) & kept, attributes);
    EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"}) << attributes;
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

// A program that reads the submit file and lets others delete it
// (FILE_SHARE_DELETE, as editors, viewers and virus scanners do) keeps the
// old file, under the backup name, until it closes it: DeleteFileW only marks
// it, and no file can take that name meanwhile.
TEST_F(EndToEnd, OldFileHeldOpenByAReaderLetsEveryRunWrite) {
  install_marker_tool();
  ASSERT_EQ(run({"0", "old"}).exit_status, 0);
  HANDLE reader = CreateFileW(L"C:\\jorvu\\test23\\B_RIWA\\D_KLA1.submit", GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  for (int i = 0; i < 3; ++i) {
    const ProgramResult result = run({"0", "in" + std::to_string(i)});
    EXPECT_EQ(result.exit_status, 0) << "run " << i << ": " << result.err;
    EXPECT_EQ(read_file(submit_file()),
              golden_submit_file_with("Arguments = in" + std::to_string(i)))
        << i;
  }
  const TemporaryFolder errors;
  std::vector<ChildProcess> runs;
  for (int i = 0; i < 20; ++i) {
    runs.push_back(
        start({"0", "run" + std::to_string(i)}, {}, errors.path() / std::to_string(i), true));
    ASSERT_TRUE(runs.back().started()) << "error " << runs.back().start_error();
  }
  for (ChildProcess& run : runs) {
    run.resume();
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(wait_for(runs[i], "run " + std::to_string(i) + " at once"), 0U)
        << "run " << i << " at once: " << read_file(errors.path() / std::to_string(i));
  }
  runs.clear();
  CloseHandle(reader);
  ASSERT_EQ(run({"0", "in1", "in2"}).exit_status, 0);
  EXPECT_EQ(read_file(submit_file()), golden_submit_file());
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

}  // namespace

// SPDX-License-Identifier: Apache-2.0
// Replacing the submit file on Windows against other runs at the same time,
// after runs that were killed, beside readers that hold it open, and with
// attributes set on it.

#include <windows.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "golden.h"
#include "program_fixture.h"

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

TEST_F(EndToEnd, RunsAtOnceAllWriteAndLeaveOneRunsWholeFile) {
  install_marker_tool();
  const TemporaryFolder errors;
  for (int round = 0; round < 3; ++round) {
    std::set<std::string> descriptions;
    std::vector<ChildProcess> runs;
    for (int i = 0; i < 20; ++i) {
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
    for (int i = 0; i < 20; ++i) {
      EXPECT_EQ(runs[static_cast<std::size_t>(i)].wait(), 0U)
          << "round " << round << ", run " << i << ": "
          << read_file(errors.path() / std::to_string(i));
    }
    runs.clear();
    EXPECT_EQ(descriptions.count(read_file(submit_file())), 1U)
        << "round " << round << ": the file is no run's whole description";
    EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"}) << "round " << round;
  }
}

TEST_F(EndToEnd, FolderLockHeldByAnotherProgramDelaysARunByTheBoundAtMost) {
  install_marker_tool();
  ASSERT_EQ(run({"0", "in0"}).exit_status, 0);
  // The runs' lock for the submit file's folder, taken and never given back.
  const HANDLE held =
      CreateMutexW(nullptr, TRUE, L"Global\\jobrunner-folder-C:/JORVU/TEST23/B_RIWA/");
  ASSERT_NE(held, nullptr);
  ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  const ProgramResult result = run({"0", "in1", "in2"});
  CloseHandle(held);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(read_file(submit_file()), golden_submit_file());
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
  EXPECT_GE(result.seconds, 1.5) << "the run did not wait for the lock";
  EXPECT_LT(result.seconds, 30.0);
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
    EXPECT_EQ(runs[i].wait(), 0U) << "run " << i
                                  << " at once: " << read_file(errors.path() / std::to_string(i));
  }
  runs.clear();
  CloseHandle(reader);
  ASSERT_EQ(run({"0", "in1", "in2"}).exit_status, 0);
  EXPECT_EQ(read_file(submit_file()), golden_submit_file());
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

}  // namespace

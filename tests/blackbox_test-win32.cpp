// SPDX-License-Identifier: Apache-2.0
// jobrunner.exe as a Windows user and other programs meet it: command lines
// passed exactly as UTF-16, and submit files with attributes set on them or
// held open by a reader.

#include <windows.h>

#include <string>
#include <vector>

#include "golden.h"
#include "program_fixture.h"

namespace {
namespace fs = std::filesystem;

using Names = std::vector<std::string>;

// A lone surrogate in the program's name or in the job time, which the run
// does not write, must not hide one in a job argument that it would write.
TEST_F(EndToEnd, JobArgumentThatIsNoValidUnicodeIsRefusedAfterAnEarlierInvalidArgument) {
  install_marker_tool();
  ASSERT_EQ(run({"0", "in1", "in2"}).exit_status, 0);
  const std::wstring lone = {static_cast<wchar_t>(0xD800)};
  struct Case {
    const char* name;
    std::wstring command_line;
  };
  const Case cases[] = {
      {"the job time", L"jobrunner.exe 0" + lone + L" a" + lone + L"b"},
      {"the program's name", lone + L"jobrunner.exe 0 a" + lone + L"b"},
  };
  for (const Case& c : cases) {
    const ProgramResult outcome = run_with_command_line(c.command_line);
    EXPECT_EQ(outcome.exit_status, 1) << c.name;
    EXPECT_EQ(outcome.err,
              "jobrunner: submit file not written: job argument 1 is not valid Unicode\r\n")
        << c.name;
    EXPECT_EQ(outcome.out, "Job Time: 0" + marker()) << c.name;
    EXPECT_EQ(read_file(submit_file()), golden_submit_file()) << c.name;
    EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"}) << c.name;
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

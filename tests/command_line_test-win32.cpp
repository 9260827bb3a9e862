// SPDX-License-Identifier: Apache-2.0
// Arguments that no UTF-8 text can carry, passed with an exact UTF-16 command
// line.

#include <windows.h>

#include <string>
#include <vector>

#include "golden.h"
#include "program_fixture.h"

namespace {

using Names = std::vector<std::string>;

// The first job argument that is no valid UTF-16 is named, and the earlier
// file kept; a lone surrogate in the program's name or in the job time,
// which the run does not write, must not hide one in a job argument that it
// would write.
TEST_F(EndToEnd, JobArgumentThatIsNoValidUnicodeIsRefusedAndTheEarlierFileKept) {
  const std::string earlier = write_earlier_file();
  const std::wstring lone = {static_cast<wchar_t>(0xD800)};
  const std::wstring lone_low = {static_cast<wchar_t>(0xDC00)};
  struct Case {
    const char* name;
    std::wstring command_line;
    int argument;  // the job argument named
  };
  const Case cases[] = {
      {"a lone high surrogate", L"jobrunner.exe 0 fine a" + lone + L"b", 2},
      {"a lone low surrogate first", L"jobrunner.exe 0 fine " + lone_low + L" a" + lone + L"b", 2},
      {"after one in the job time", L"jobrunner.exe 0" + lone + L" a" + lone + L"b", 1},
      {"after one in the program's name", lone + L"jobrunner.exe 0 a" + lone + L"b", 1},
  };
  for (const Case& c : cases) {
    const ProgramResult outcome = run_with_command_line(c.command_line);
    EXPECT_EQ(outcome.exit_status, 1) << c.name;
    EXPECT_EQ(outcome.err, "jobrunner: submit file not written: job argument " +
                               std::to_string(c.argument) + " is not valid Unicode\r\n")
        << c.name;
    EXPECT_EQ(outcome.out, "Job Time: 0" + marker()) << c.name;
    EXPECT_EQ(read_file(submit_file()), earlier) << c.name;
    EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"}) << c.name;
  }
}

TEST_F(EndToEnd, JobTimeThatIsNoValidUnicodeStillCountsByTheIntegerRule) {
  install_marker_tool();
  const ProgramResult outcome = run_exactly({{L'0', static_cast<wchar_t>(0xD800)}, L"in1", L"in2"});
  EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "Job Time: 0" + marker());
  EXPECT_EQ(read_file(submit_file()), golden_submit_file());
}

}  // namespace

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

TEST_F(EndToEnd, JobArgumentThatIsNoValidUnicodeIsRefusedAndTheEarlierFileKept) {
  install_marker_tool();
  ASSERT_EQ(run({"0", "in1", "in2"}).exit_status, 0);
  const std::wstring lone_high = {L'a', static_cast<wchar_t>(0xD800), L'b'};
  const std::wstring lone_low = {static_cast<wchar_t>(0xDC00)};
  for (const std::vector<std::wstring>& arguments :
       {std::vector<std::wstring>{L"0", L"fine", lone_high},
        std::vector<std::wstring>{L"0", L"fine", lone_low, lone_high}}) {
    const ProgramResult outcome = run_exactly(arguments);
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.err,
              "jobrunner: submit file not written: job argument 2 is not valid Unicode\r\n");
    EXPECT_EQ(outcome.out, "Job Time: 0" + marker());
    EXPECT_EQ(read_file(submit_file()), golden_submit_file());
    EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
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

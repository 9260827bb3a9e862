// SPDX-License-Identifier: Apache-2.0
// Windows' own messages in the error lines.

#include <string>

#include "program_fixture.h"

namespace {

// Installs a text file under the status tool's name, so that starting it fails with a system
// message that has a %1 placeholder; the run must still exit with 0.
TEST_F(EndToEnd, StatusToolThatIsNoProgramIsReportedWithItsPathInTheMessage) {
  install_status_tool(GOLDEN_DIR "/in1_in2.submit");  // text, not a program
  const ProgramResult result = run({"0"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err.find("%1"), std::string::npos) << result.err;
  const std::string tool = "c:\\condor\\bin\\condor_status.exe";
  ASSERT_TRUE(result.err.starts_with(cannot_run_tool())) << result.err;
  // The prefix already names the tool, so the search starts behind it and finds only a path in the
  // message itself.
  EXPECT_NE(result.err.find(tool, cannot_run_tool().size()), std::string::npos)
      << "the message does not name the tool: " << result.err;
  EXPECT_TRUE(result.err.ends_with("\r\n")) << result.err;
}

}  // namespace

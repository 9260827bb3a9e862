// SPDX-License-Identifier: Apache-2.0
// The stand-in status tool shows this host as a one-slot pool and says plainly
// that it is not the real tool.

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "program_fixture.h"

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

TEST(StandIn, PrintsTheNoteTheHeaderOneSlotAndTheTotals) {
  const ProgramResult result =
      run_program(Program::command(STAND_IN_PATH), {"-any", "arguments"}, {});
  ASSERT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  const std::vector<std::string> lines = lines_of(result.out);
  // Stops the test here on short output, since the fixed indexes below would read past the end.
  ASSERT_GE(lines.size(), 9U) << result.out;

  EXPECT_NE(lines[0].find("stand-in"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("no Condor pool is installed"), std::string::npos) << lines[0];

  const std::string header = lines[2];
  EXPECT_TRUE(std::regex_match(
      header, std::regex("Name +OpSys +Arch +State +Activity +LoadAv +Mem +ActvtyTime")))
      << header;

  // The zeroed last byte is kept out of gethostname's reach, so a cut-off name still ends.
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  // Must outlive row, whose groups point into this string.
  const std::string slot = lines[4];
  std::smatch row;
  ASSERT_TRUE(std::regex_match(slot, row,
                               std::regex(R"((slot1@\S+) +LINUX +\S+ +Unclaimed +Idle +)"
                                          R"(([0-9]+\.[0-9]{3}) +([0-9]+) +0\+00:00:00)")))
      << slot;
  EXPECT_EQ(row[1].str(), std::string("slot1@") + host);
  EXPECT_GT(std::stoull(row[3].str()), 0U) << "memory in MiB";

  // As in the real tool: the load ends under "LoadAv", the memory starts under "Mem".
  EXPECT_EQ(static_cast<std::size_t>(row.position(2) + row.length(2)),
            header.find("LoadAv") + std::string("LoadAv").size());
  EXPECT_EQ(static_cast<std::size_t>(row.position(3)), header.find("Mem"));

  EXPECT_NE(result.out.find("Total Owner Claimed Unclaimed"), std::string::npos);
  // One slot in total: 0 owner, 0 claimed, 1 unclaimed.
  EXPECT_TRUE(std::regex_search(lines.back(), std::regex(R"(^ +Total +1 +0 +0 +1 )")))
      << lines.back();
}

}  // namespace

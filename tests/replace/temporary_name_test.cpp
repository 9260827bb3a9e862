// SPDX-License-Identifier: Apache-2.0
// The names a new file takes beside the old one, in the order they are tried.

#include "replace/temporary_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks how a name beside the file is chosen and how such names are told apart in a folder's
// listing, with strings alone and no file made. The first two tests give make_under_temporary_name
// a callback that stands for creating the file and a random source that counts up, so that each
// name tried is known beforehand. The other two build names and read them back through
// random_name_of and run_mark_of, where "" means that the name is not of that kind.
constexpr int taken = 17;

TEST(TemporaryName, FixedNameFirstThenRandomOnesUntilOneIsFree) {
  struct Case {
    const char* what;
    bool fixed;
    int taken_names;  // how many tries find their name taken
    int error;        // what the first free try returns
    std::vector<std::string> tried;
    int returned;
  };
  // The random source adds the attempt, counted from 0, to 42: the first random name ends in
  // 0000002a, the next in 0000002b. A taken fixed name does not use up an attempt.
  const Case cases[] = {
      {"fixed name free", true, 0, 0, {"C:\\f\\.D.jobrunner-new"}, 0},
      {"fixed name taken", true, 1, 0, {"C:\\f\\.D.jobrunner-new", "C:\\f\\.D.0000002a"}, 0},
      {"no fixed name", false, 1, 0, {"C:\\f\\.D.0000002a", "C:\\f\\.D.0000002b"}, 0},
      {"another error ends the tries", true, 0, 5, {"C:\\f\\.D.jobrunner-new"}, 5},
  };
  for (const Case& c : cases) {
    std::vector<std::string> tried;
    std::string temporary;
    const int returned = make_under_temporary_name(
        "C:\\f\\", "D", c.fixed, taken,
        [&](const std::string& name) {
          tried.push_back(name);
          // The name is already pushed when this compares: with taken_names at 1, the first try
          // sees size 1 and is taken, the second sees 2 and gets c.error.
          return static_cast<int>(tried.size()) <= c.taken_names ? taken : c.error;
        },
        [](unsigned attempt) { return 42U + attempt; }, temporary);
    EXPECT_EQ(tried, c.tried) << c.what;
    EXPECT_EQ(returned, c.returned) << c.what;
    EXPECT_EQ(temporary, c.tried.back()) << c.what;
  }
}

TEST(TemporaryName, GivesUpAfterAHundredRandomNames) {
  int tries = 0;
  std::string temporary;
  const int returned = make_under_temporary_name(
      "", "D_KLA1.submit", true, taken,
      [&](const std::string&) {
        ++tries;
        return taken;
      },
      [](unsigned attempt) { return 0xdeadbe00U + attempt; }, temporary);
  EXPECT_EQ(returned, taken);
  // The fixed name and then 100 random ones.
  EXPECT_EQ(tries, 101);
  // The last attempt is 99, which is 0x63. The name stays set although the call failed.
  EXPECT_EQ(temporary, ".D_KLA1.submit.deadbe63");
}

TEST(TemporaryName, RandomNamesAndTheirBackupsAreKnownAmongTheFolderNames) {
  // The match is exact: eight hex digits in lower case after a dot, so seven, nine or upper-case
  // ones do not count.
  const struct {
    const char* entry;
    const char* random;  // what it belongs to, or "" for none
  } cases[] = {
      {".D_KLA1.submit.0badf00d", ".D_KLA1.submit.0badf00d"},
      {".D_KLA1.submit.0badf00d.jobrunner-old", ".D_KLA1.submit.0badf00d"},
      {".D_KLA1.submit.jobrunner-new", ""},
      {".D_KLA1.submit.jobrunner-old", ""},
      {"D_KLA1.submit", ""},
      {".D_KLA1.submit.0badf00", ""},
      {".D_KLA1.submit.0badf00d0", ""},
      {".D_KLA1.submit.0BADF00D", ""},
      {".D_KLA1.submix.0badf00d", ""},
      {".D_KLA1.submit_0badf00d", ""},
      {".other.0badf00d", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(random_name_of("D_KLA1.submit", c.entry), c.random) << c.entry;
  }
  std::string temporary = random_temporary_name("", "D_KLA1.submit", 0x1234abcdU);
  EXPECT_EQ(random_name_of("D_KLA1.submit", temporary), temporary);
  // A backup maps to the random name it was made from, not to itself.
  EXPECT_EQ(random_name_of("D_KLA1.submit", backup_name_of(temporary)), temporary);
}

// A run's own name carries its mark, which is known again among the
// folder's names; no other name beside the file passes for one.
TEST(TemporaryName, RunNamesAndTheirMarksAreKnownAmongTheFolderNames) {
  const std::string mark = "0affd18ba5cb4be0-4026531836-4242-987";
  const std::string name = run_temporary_name("", "D_KLA1.submit", mark);
  EXPECT_EQ(name, ".D_KLA1.submit.jobrunner-" + mark);
  EXPECT_EQ(run_mark_of("D_KLA1.submit", name), mark);
  // Most of these break a single rule of the mark: a field missing, empty or one too many,
  // capitals, 15 digits in place of 16, or a letter within a number.
  for (const char* entry : {
           ".D_KLA1.submit.jobrunner-new",
           ".D_KLA1.submit.jobrunner-old",
           ".D_KLA1.submit.0badf00d",
           ".D_KLA1.submit.jobrunner-0affd18ba5cb4be0-4026531836-4242",
           ".D_KLA1.submit.jobrunner-0affd18ba5cb4be0-4026531836-4242-",
           ".D_KLA1.submit.jobrunner-0affd18ba5cb4be0-4026531836-4242-987-1",
           ".D_KLA1.submit.jobrunner-0AFFD18BA5CB4BE0-4026531836-4242-987",
           ".D_KLA1.submit.jobrunner-0affd18ba5cb4be-4026531836-4242-987",
           ".D_KLA1.submit.jobrunner-0affd18ba5cb4be0-4026531836-42x2-987",
           ".D_KLA1.submix.jobrunner-0affd18ba5cb4be0-4026531836-4242-987",
           "D_KLA1.submit",
       }) {
    EXPECT_EQ(run_mark_of("D_KLA1.submit", entry), "") << entry;
  }
}

}  // namespace

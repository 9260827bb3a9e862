// SPDX-License-Identifier: Apache-2.0
// The Windows replacement's one decision, from what the look found.

#include "replace/windows/plan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Hands plan_replacement looks built in memory and checks the plan it makes of each, so no file or
// link has to exist. A table pairs each look with the way, the target and either the new file's
// attributes or the refusal. Where nothing is found the new file is moved in, an ordinary file is
// replaced, and a look that allows neither is refused with the error and the path to report.
constexpr DWORD not_a_folder_error = 336;  // ERROR_DIRECTORY_NOT_SUPPORTED
const std::string file = "C:\\jorvu\\test23\\B_RIWA\\D_KLA1.submit";

// The defaults stand for a file that was found and is no link: no error, no final path, nothing in
// the way. A row names only what differs from that.
Look look(DWORD attributes, DWORD error = 0, const std::string& final_path = "",
          DWORD link_error = 0, const std::string& in_the_way = "") {
  Look found;
  found.path = file;
  found.attributes = attributes;
  found.error = error;
  found.final_path = final_path;
  // Set while `error` stays 0: the link itself was found but its file was not opened. The refusal
  // then carries this error and names the link's own path.
  found.link_error = link_error;
  // Tells apart two looks with the same ERROR_PATH_NOT_FOUND: empty, the file is moved in; set,
  // the plan is refused and this path becomes its target.
  found.in_the_way = in_the_way;
  return found;
}

TEST(WindowsPlan, EachLookHasItsWay) {
  // On another drive than `file`, so a plan that kept to the link's path instead of the file it
  // names fails the target check.
  const std::string elsewhere = "D:\\real\\kept.submit";
  const struct {
    const char* what;
    Look look;
    Way how;
    std::string target;
    // Compared only where the plan is not refused; the refused rows hold FILE_ATTRIBUTE_NORMAL
    // just to fill the place.
    DWORD new_attributes;
    ReplaceResult refusal;
  } cases[] = {
      {"none yet",
       look(INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND),
       Way::move_in,
       file,
       FILE_ATTRIBUTE_NORMAL,
       {}},
      {"a folder on the way missing",
       look(INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND),
       Way::move_in,
       file,
       FILE_ATTRIBUTE_NORMAL,
       {}},
      {"a file where a folder belongs",
       look(INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND, "", 0, "C:\\jorvu\\test23"),
       Way::refused,
       "C:\\jorvu\\test23",
       FILE_ATTRIBUTE_NORMAL,
       {ERROR_PATH_NOT_FOUND, Step::look, "C:\\jorvu\\test23", Outcome::file_in_the_way}},
      {"a plain file",
       look(FILE_ATTRIBUTE_ARCHIVE),
       Way::replace,
       file,
       FILE_ATTRIBUTE_ARCHIVE,
       {}},
      {"a file without attributes",
       look(FILE_ATTRIBUTE_NORMAL),
       Way::replace,
       file,
       FILE_ATTRIBUTE_NORMAL,
       {}},
      {"hidden and system, which ReplaceFileW drops",
       look(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED),
       Way::replace,
       file,
       FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED,
       {}},
      {"read-only, which ReplaceFileW refuses however long it is tried",
       look(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
       Way::refused,
       file,
       FILE_ATTRIBUTE_NORMAL,
       {ERROR_ACCESS_DENIED, Step::refuse, file}},
      {"a folder at the file's place",
       look(FILE_ATTRIBUTE_DIRECTORY),
       Way::refused,
       file,
       FILE_ATTRIBUTE_NORMAL,
       {not_a_folder_error, Step::refuse, file}},
      {"a link: the file it names, in its own folder",
       look(FILE_ATTRIBUTE_HIDDEN, 0, elsewhere),
       Way::replace,
       elsewhere,
       FILE_ATTRIBUTE_HIDDEN,
       {}},
      {"a link to a read-only file",
       look(FILE_ATTRIBUTE_READONLY, 0, elsewhere),
       Way::refused,
       elsewhere,
       FILE_ATTRIBUTE_NORMAL,
       {ERROR_ACCESS_DENIED, Step::refuse, elsewhere}},
      {"a link to a file that went",
       look(INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND, elsewhere),
       Way::move_in,
       elsewhere,
       FILE_ATTRIBUTE_NORMAL,
       {}},
      {"a link whose file cannot be opened",
       look(FILE_ATTRIBUTE_REPARSE_POINT, 0, "", ERROR_FILE_NOT_FOUND),
       Way::refused,
       file,
       FILE_ATTRIBUTE_NORMAL,
       {ERROR_FILE_NOT_FOUND, Step::refuse, file}},
  };
  for (const auto& c : cases) {
    const Plan plan = plan_replacement(c.look);
    EXPECT_EQ(plan.how, c.how) << c.what;
    EXPECT_EQ(plan.target, c.target) << c.what;
    // Decided by the plan's own way, not the row's; a wrong way has already failed above.
    if (plan.how == Way::refused) {
      EXPECT_EQ(plan.refusal.error, c.refusal.error) << c.what;
      EXPECT_EQ(plan.refusal.step, c.refusal.step) << c.what;
      EXPECT_EQ(plan.refusal.object, c.refusal.object) << c.what;
      // Rows that give no outcome compare with the member's default, so file_in_the_way is
      // expected of one row alone.
      EXPECT_EQ(plan.refusal.outcome, c.refusal.outcome) << c.what;
      EXPECT_FALSE(plan.refusal.ok()) << c.what;
    } else {
      EXPECT_EQ(plan.new_attributes, c.new_attributes) << c.what;
    }
  }
}

}  // namespace

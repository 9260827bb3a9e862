// SPDX-License-Identifier: Apache-2.0
// A file that a FUSE file system shows missing for a moment, as one that
// works by path does after another run renamed over it: the run looks for
// it again rather than failing, taking it for gone, or taking it for a file
// whose attributes cannot be read (which it would rewrite in place, where a
// reader could see it empty). And a list of attributes that grows between
// its measure and its read is read again, whole.

#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "mounts.h"
#include "replace/linux/replace_fixture.h"

namespace {

namespace fs = std::filesystem;

struct VanishingCase {
  const char* what;
  const char* operation;  // the call of the run's that misbehaves (vanishing_file_fs.py)
  bool in_place;          // the file has a second name
};

void PrintTo(const VanishingCase& c, std::ostream* out) { *out << c.what; }

class ReplaceOnVanishingFile : public Replace, public testing::WithParamInterface<VanishingCase> {
 protected:
  void SetUp() override {
    if (access("/dev/fuse", F_OK) != 0) {
      GTEST_SKIP() << "this kernel has no FUSE (/dev/fuse)";
    }
    if (std::system("/usr/bin/python3 -c 'import fusepy' 2>/dev/null") != 0 &&
        std::system("/usr/bin/python3 -c 'import fuse' 2>/dev/null") != 0) {
      GTEST_SKIP() << "fusepy is missing: install python3-fusepy";
    }
    const fs::path backing = folder_.path() / "backing";
    fs::create_directory(backing);
    fs::create_directory(drive() / "jorvu");
    if (const std::string why = fuse_.mount(
            {"/usr/bin/python3", VANISHING_FS_PATH, backing.string(), (drive() / "jorvu").string(),
             "D_KLA1.submit", GetParam().operation, log().string()},
            drive() / "jorvu");
        !why.empty()) {
      GTEST_SKIP() << why;
    }
    Replace::SetUp();
  }

  fs::path log() const { return folder_.path() / "vanished"; }

  FuseMount fuse_;
};

// The earlier run renamed its file into place; the next run's look (the
// check that it may write the file, the list of its attributes) or its open
// for the rewrite in place finds the file missing once, or its attributes
// grown, looks again, and writes it: beside it, where it has one name.
TEST_P(ReplaceOnVanishingFile, FileShownMissingOnceIsLookedForAgain) {
  const VanishingCase& c = GetParam();
  if (c.in_place) {
    fs::create_hard_link(submit_file(), drive() / "jorvu/second-name");
  }
  const bool grows = c.operation == std::string("grow");
  // A list that is empty is read at once: there must be one to grow.
  if (grows) {
    ASSERT_EQ(setxattr(submit_file().c_str(), "user.kept", "kept", 4, 0), 0);
  }
  const ino_t before = status_of(submit_file()).st_ino;
  expect_replaced(run({"0", "new"}), submit_file());
  const std::string what = grows ? "ERANGE " : "ENOENT ";
  EXPECT_EQ(read_file(log()), what + c.operation + " /test23/B_RIWA/D_KLA1.submit\n")
      << "the file system did not misbehave";
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
  if (c.in_place) {
    EXPECT_EQ(read_file(drive() / "jorvu/second-name"), new_file());
  } else {
    EXPECT_NE(status_of(submit_file()).st_ino, before) << "rewritten in place, not replaced";
  }
  if (grows) {
    EXPECT_EQ(attribute(submit_file(), "user.kept"), "kept");
    EXPECT_EQ(attribute(submit_file(), "user.grown"), "grown") << "the grown list was not read";
  }
}

INSTANTIATE_TEST_SUITE_P(Replace, ReplaceOnVanishingFile,
                         testing::Values(VanishingCase{"Look", "access", false},
                                         VanishingCase{"Attributes", "listxattr", false},
                                         VanishingCase{"AttributesGrown", "grow", false},
                                         VanishingCase{"OpenInPlace", "open", true}),
                         [](const testing::TestParamInfo<VanishingCase>& info) {
                           return std::string(info.param.what);
                         });

}  // namespace

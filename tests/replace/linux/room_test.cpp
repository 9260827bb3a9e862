// SPDX-License-Identifier: Apache-2.0
// The room check before a rewrite in place, on a file system without
// fallocate (ext2): the old file's own blocks count as room, since the
// truncate gives them back.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "mounts.h"
#include "replace/linux/replace_fixture.h"
#include "unique_fd.h"

namespace {

namespace fs = std::filesystem;

class RoomOnExt2 : public Replace {
 protected:
  void SetUp() override {
    // Under the submit file's folders only: the status tool stays outside.
    if (const std::string why = ext2_.mount(folder_.path() / "ext2.image", drive() / "jorvu", 1024);
        !why.empty()) {
      GTEST_SKIP() << why;
    }
    Replace::SetUp();
  }

  // Fills the file system to its last block.
  void fill_up() const {
    UniqueFd filler(open((drive() / "jorvu/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_TRUE(filler.valid());
    const std::string block(1024, 'f');
    while (write(filler.get(), block.data(), block.size()) > 0) {
    }
    ASSERT_EQ(errno, ENOSPC);
    ASSERT_EQ(fsync(filler.get()), 0);
  }

  Ext2Image ext2_;
};

struct RoomCase {
  const char* what;
  int new_kib;  // the new version's size; the old one's is 300 KiB
  bool fits;
};

// The old version (300 KiB, a second name so that it is rewritten in place)
// fills a third of the file system and the rest is full: a new version of
// the same size fits in the old one's blocks, a larger one does not and is
// refused before the old one is touched.
TEST_F(RoomOnExt2, RewriteInPlaceCountsTheOldFilesBlocks) {
  const RoomCase cases[] = {
      {"as large as the old one", 300, true},
      {"smaller than the old one", 200, true},
      {"larger than the old one and the room left", 400, false},
  };
  for (const RoomCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(drive() / "jorvu/filler");
    fs::remove(drive() / "jorvu/second-name");
    ASSERT_EQ(run(large_job(1, 300)).exit_status, 0);
    const std::string old_version = read_file(submit_file());
    fs::create_hard_link(submit_file(), drive() / "jorvu/second-name");
    fill_up();

    const ProgramResult result = run(large_job(2, c.new_kib));
    if (c.fits) {
      EXPECT_EQ(result.exit_status, 0) << result.err;
      EXPECT_EQ(result.err, "");
      EXPECT_TRUE(read_file(submit_file()) == large_file(2, c.new_kib)) << "not the new version";
    } else {
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.err, "jobrunner: cannot write " + submit_file().string() + ": " +
                                std::strerror(ENOSPC) + "\n");
      EXPECT_TRUE(read_file(submit_file()) == old_version) << "not the old version";
    }
    EXPECT_EQ(fs::hard_link_count(submit_file()), 2U);
    EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
  }
}

}  // namespace

// SPDX-License-Identifier: Apache-2.0
// The room check before a rewrite in place, on a file system that is full or
// nearly so: the old file's own blocks count as room where the truncate
// gives them back at once (ext2, ext4, xfs, tmpfs), and not on btrfs, which
// holds them until its transaction ends; only the growth is reserved, which
// a nearly full xfs grants. What does not fit is refused before the old file
// is touched.

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "mounts.h"
#include "replace/linux/replace_fixture.h"
#include "unique_fd.h"

namespace {

namespace fs = std::filesystem;

struct RoomCase {
  const char* name;  // what the case is called in the test's name
  const char* type;  // "ext2" (1 KiB blocks, no fallocate), or FileSystemMount's
  long free_kib;     // what is left free around the old version; -1: nothing
  int new_kib;       // the new version's size; the old one's is 300 KiB
  bool fits;
};

void PrintTo(const RoomCase& c, std::ostream* out) { *out << c.name; }

class RoomOn : public Replace, public testing::WithParamInterface<RoomCase> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) {
      GTEST_SKIP() << "needs root to mount";
    }
    const RoomCase& c = GetParam();
    // Under the submit file's folders only: the status tool stays outside.
    const fs::path at = drive() / "jorvu";
    std::string why;
    if (std::string(c.type) == "ext2") {
      auto ext2 = std::make_unique<Ext2Image>();
      why = ext2->mount(folder_.path() / "ext2.image", at, 1024);
      mount_ = std::move(ext2);
    } else {
      auto other = std::make_unique<FileSystemMount>();
      why = other->mount(c.type, folder_.path() / (std::string(c.type) + ".image"), at);
      mount_ = std::move(other);
    }
    if (!why.empty()) {
      GTEST_SKIP() << why;
    }
    Replace::SetUp();
  }

  // Fills the file system until at most `free_kib` KiB are left, or until
  // not one byte more fits where that is -1. The bulk is reserved at once,
  // the rest written, each part flushed so that the count is the disk's.
  void fill_up(long free_kib) const {
    const fs::path filler = drive() / "jorvu/filler";
    UniqueFd fd(open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    ASSERT_TRUE(fd.valid());
    const long target = free_kib < 0 ? 0 : free_kib * 1024;
    const std::string chunk(free_kib < 0 ? 512 : 1024, 'f');
    for (;;) {
      struct statvfs room {};
      ASSERT_EQ(fstatvfs(fd.get(), &room), 0);
      const long left = static_cast<long>(room.f_bavail * room.f_frsize);
      if (left <= target + static_cast<long>(chunk.size())) {
        break;
      }
      const long bulk = left - target - 256 * 1024;
      if (bulk <= 0 || fallocate(fd.get(), 0, lseek(fd.get(), 0, SEEK_END), bulk) != 0) {
        if (write(fd.get(), chunk.data(), chunk.size()) < 0) {
          break;
        }
      }
      ASSERT_EQ(fsync(fd.get()), 0);
    }
    if (free_kib < 0) {
      while (write(fd.get(), chunk.data(), chunk.size()) > 0 || errno == EINTR) {
      }
      ASSERT_EQ(errno, ENOSPC);
    }
    fsync(fd.get());
  }

  std::unique_ptr<TestMount> mount_;
};

// The old version has a second name, so that it is rewritten in place.
TEST_P(RoomOn, RewriteInPlaceFitsOrIsRefusedBeforeTheOldFileIsTouched) {
  const RoomCase& c = GetParam();
  ASSERT_EQ(run(large_job(1, 300)).exit_status, 0);
  const std::string old_version = read_file(submit_file());
  fs::create_hard_link(submit_file(), drive() / "jorvu/second-name");
  fill_up(c.free_kib);

  const ProgramResult result = run(large_job(2, c.new_kib));
  if (c.fits) {
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(read_file(submit_file()) == large_file(2, c.new_kib)) << "not the new version";
  } else {
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "jobrunner: cannot write " + submit_file().string() + ": " +
                              std::strerror(ENOSPC) + "\n");
    EXPECT_TRUE(read_file(submit_file()) == old_version)
        << "not the old version: " << read_file(submit_file()).size() << " bytes";
  }
  EXPECT_EQ(fs::hard_link_count(submit_file()), 2U);
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

INSTANTIATE_TEST_SUITE_P(
    Replace, RoomOn,
    testing::Values(RoomCase{"Ext2FullSameSize", "ext2", -1, 300, true},
                    RoomCase{"Ext2FullSmaller", "ext2", -1, 200, true},
                    RoomCase{"Ext2FullLarger", "ext2", -1, 400, false},
                    RoomCase{"Ext2LargerWithinTheOldBlocksAndTheRoomLeft", "ext2", 151, 400, true},
                    RoomCase{"Ext4FullSameSize", "ext4", -1, 300, true},
                    RoomCase{"TmpfsFullSameSize", "tmpfs", -1, 300, true},
                    RoomCase{"XfsFullSameSize", "xfs", -1, 300, true},
                    RoomCase{"XfsNearlyFullLarger", "xfs", 272, 400, true},
                    RoomCase{"BtrfsFullSameSize", "btrfs", -1, 300, false},
                    RoomCase{"BtrfsFullSmaller", "btrfs", -1, 200, false},
                    RoomCase{"BtrfsWithRoom", "btrfs", 2048, 300, true}),
    [](const testing::TestParamInfo<RoomCase>& info) { return std::string(info.param.name); });

}  // namespace

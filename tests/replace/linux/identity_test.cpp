// SPDX-License-Identifier: Apache-2.0
// What a new file in the old one's place is given so that it is the same file
// to its user: owner, group, mode, access list, extended attributes; and what
// a file that did not exist gets there.

#include "replace/linux/identity.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "emulator.h"
#include "replace/linux/replace_fixture.h"

namespace {

namespace fs = std::filesystem;

// Every mode bit, the set-user-ID, set-group-ID and sticky bits included.
constexpr mode_t kept_modes[] = {0600, 0640, 0604, 0660, 0755, 02664, 01644, 04755, 06775};

TEST_F(Replace, ExistingFileKeepsItsMode) {
  for (const mode_t mode : kept_modes) {
    ASSERT_EQ(chmod(submit_file().c_str(), mode), 0);
    const mode_t old_mask = umask(077);
    const ProgramResult result = run({"0", "new"});
    umask(old_mask);
    expect_replaced(result, submit_file());
    EXPECT_EQ(status_of(submit_file()).st_mode & 07777, mode) << std::oct << mode;
  }
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

TEST_F(Replace, NewFileHasTheUmasksPermissions) {
  fs::remove(submit_file());
  const mode_t old_mask = umask(027);
  const ProgramResult result = run({"0", "new"});
  umask(old_mask);
  expect_replaced(result, submit_file());
  EXPECT_EQ(status_of(submit_file()).st_mode & 07777, 0640U);
}

// A process without CAP_FSETID loses set-user-ID and set-group-ID on each
// write: the owner of the file, running as itself, still keeps every bit.
TEST_F(Replace, UserKeepsEveryModeBitOfTheirFile) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to run as nobody";
  }
  ASSERT_TRUE(give_folder_and_file_to(nobody));
  for (const mode_t mode : kept_modes) {
    ASSERT_EQ(chmod(submit_file().c_str(), mode), 0);
    const ino_t before = status_of(submit_file()).st_ino;
    expect_replaced(run_as(nobody, {"0", "new"}), submit_file());
    const struct stat after = status_of(submit_file());
    EXPECT_EQ(after.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_NE(after.st_ino, before) << std::oct << mode << ": replaced by a new file";
  }
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

// Owner and group are each kept on their own, whichever of them differs from
// the run's.
TEST_F(Replace, RootKeepsTheFilesOwnerAndGroup) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root may give a file to another user";
  }
  constexpr gid_t nogroup = 65534;
  const std::pair<uid_t, gid_t> owners[] = {{0, nogroup}, {nobody, 0}, {nobody, nogroup}};
  for (const auto& [owner, group] : owners) {
    ASSERT_EQ(chown(submit_file().c_str(), owner, group), 0);
    ASSERT_EQ(chmod(submit_file().c_str(), 0600), 0);
    const ino_t before = status_of(submit_file()).st_ino;
    expect_replaced(run({"0", "new"}), submit_file());
    const struct stat after = status_of(submit_file());
    EXPECT_EQ(after.st_uid, owner) << owner << ":" << group;
    EXPECT_EQ(after.st_gid, group) << owner << ":" << group;
    EXPECT_EQ(after.st_mode & 07777, 0600U);
    EXPECT_NE(after.st_ino, before) << "replaced by a new file, atomically";
  }
}

TEST_F(Replace, FileWithAnAccessListKeepsItExactly) {
  const std::string setfacl =
      "setfacl -m u:" + std::to_string(nobody) + ":r '" + submit_file().string() + "' 2>/dev/null";
  if (std::system(setfacl.c_str()) != 0) {
    GTEST_SKIP() << "setfacl is missing, or the file system has no access lists";
  }
  const auto list = attribute(submit_file(), "system.posix_acl_access");
  ASSERT_TRUE(list.has_value());
  const mode_t mode = status_of(submit_file()).st_mode;
  expect_replaced(run({"0", "new"}), submit_file());
  EXPECT_EQ(attribute(submit_file(), "system.posix_acl_access"), list);
  EXPECT_EQ(status_of(submit_file()).st_mode, mode);
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

// A default access list on the folder is not given to a file that had no
// list of its own; a file that did not exist gets what the kernel gives a
// new file there.
TEST_F(Replace, FolderDefaultAccessListGoesOnlyToANewFile) {
  const std::string setfacl = "setfacl -d -m u:" + std::to_string(nobody) + ":rw '" +
                              submit_folder().string() + "' 2>/dev/null";
  if (std::system(setfacl.c_str()) != 0) {
    GTEST_SKIP() << "setfacl is missing, or the file system has no access lists";
  }
  ASSERT_EQ(chmod(submit_file().c_str(), 0660), 0);
  expect_replaced(run({"0", "new"}), submit_file());
  EXPECT_EQ(attribute(submit_file(), "system.posix_acl_access"), std::nullopt);
  EXPECT_EQ(status_of(submit_file()).st_mode & 07777, 0660U);

  const MadeHere made = what_a_new_file_gets(submit_folder());
  ASSERT_TRUE(made.access_list.has_value());
  fs::remove(submit_file());
  expect_replaced(run({"0", "new"}), submit_file());
  EXPECT_EQ(attribute(submit_file(), "system.posix_acl_access"), made.access_list);
  EXPECT_EQ(status_of(submit_file()).st_mode, made.mode);
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

// A file that did not exist gets the folder's default access list as the
// kernel gives it, also where the run may write the folder but not read it.
TEST_F(Replace, NewFileGetsTheFolderDefaultAccessListAlsoInAFolderThatMayNotBeRead) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to run as nobody";
  }
  const std::string setfacl = "setfacl -d -m u::rw,g::rw,o::r,u:" + std::to_string(nobody + 1) +
                              ":rw '" + submit_folder().string() + "' 2>/dev/null";
  if (std::system(setfacl.c_str()) != 0) {
    GTEST_SKIP() << "setfacl is missing, or the file system has no access lists";
  }
  ASSERT_EQ(chown(submit_folder().c_str(), nobody, nobody), 0);
  for (const mode_t folder_mode : {0755, 0333}) {
    ASSERT_EQ(chmod(submit_folder().c_str(), folder_mode), 0);
    fs::remove(submit_file());
    const MadeHere made = what_a_new_file_gets(submit_folder());
    ASSERT_TRUE(made.access_list.has_value());
    expect_replaced(run_as(nobody, {"0", "new"}), submit_file());
    EXPECT_EQ(attribute(submit_file(), "system.posix_acl_access"), made.access_list)
        << "folder " << std::oct << folder_mode;
    EXPECT_EQ(status_of(submit_file()).st_mode, made.mode) << "folder " << std::oct << folder_mode;
    EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
  }
  ASSERT_EQ(chmod(submit_folder().c_str(), 0755), 0);
}

TEST_F(Replace, ExtendedAttributesAreKept) {
  const std::string comment = "the user's own note";
  if (lsetxattr(submit_file().c_str(), "user.comment", comment.data(), comment.size(), 0) != 0) {
    GTEST_SKIP() << "the file system has no user attributes";
  }
  const std::string empty;
  ASSERT_EQ(lsetxattr(submit_file().c_str(), "user.empty", empty.data(), 0, 0), 0);
  const ino_t before = status_of(submit_file()).st_ino;
  expect_replaced(run({"0", "new"}), submit_file());
  EXPECT_EQ(attribute(submit_file(), "user.comment"), comment);
  EXPECT_EQ(attribute(submit_file(), "user.empty"), empty);
  EXPECT_NE(status_of(submit_file()).st_ino, before) << "replaced by a new file, atomically";
}

// A folder's default access list larger than a page (520 named users, more
// than ext4 holds): a file that did not exist gets all of it, as the shell's
// `>` makes it there.
TEST_F(ReplaceOn, NewFileGetsADefaultAccessListOfAnySize) {
  std::string entries = "u::rw,g::-,o::-";
  for (unsigned user = 20000; user < 20520; ++user) {
    entries += ",u:" + std::to_string(user) + ":r";
  }
  for (const char* type : {"tmpfs", "xfs", "btrfs"}) {
    SCOPED_TRACE(type);
    FileSystemMount mount;
    if (const std::string why = mount_drive(mount, type); !why.empty()) {
      GTEST_SKIP() << why;
    }
    const std::string setfacl =
        "setfacl -d -m " + entries + " '" + submit_folder().string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(setfacl.c_str()), 0) << "setfacl is missing";
    fs::remove(submit_file());
    const MadeHere made = what_a_new_file_gets(submit_folder());
    ASSERT_TRUE(made.access_list.has_value());
    ASSERT_GT(made.access_list->size(), 4096U);
    expect_replaced(run({"0", "new"}), submit_file());
    EXPECT_EQ(attribute(submit_file(), "system.posix_acl_access"), made.access_list);
    EXPECT_EQ(status_of(submit_file()).st_mode, made.mode) << std::oct << made.mode;
  }
}

// An ioctl on the file at `path`: 0 or errno.
template <typename Value>
int file_ioctl(const fs::path& path, unsigned long request, Value& value) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return errno;
  }
  const int error = ioctl(fd, request, &value) == 0 ? 0 : errno;
  close(fd);
  return error;
}

// The flags chattr +d +A sets (no dump, no access times), and on btrfs +C
// and +m (no copy-on-write, which takes only on an empty file, and no
// compression), by root's run and by the owner's, on each file system that
// has them: a new file beside is given them, and nothing it took from the
// folder.
TEST_F(ReplaceOn, InodeFlagsAreKept) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to mount and to run as nobody";
  }
  for (const char* type : {"tmpfs", "ext4", "xfs", "btrfs"}) {
    const int kept = FS_NODUMP_FL | FS_NOATIME_FL |
                     (std::string(type) == "btrfs" ? FS_NOCOW_FL | FS_NOCOMP_FL : 0);
    for (const bool as_owner : {false, true}) {
      SCOPED_TRACE(std::string(type) + (as_owner ? ", the owner's run" : ", root's run"));
      FileSystemMount mount;
      if (const std::string why = mount_drive(mount, type); !why.empty()) {
        GTEST_SKIP() << why;
      }
      // The flags go on while the file is empty.
      const std::string earlier = read_file(submit_file());
      write_file(submit_file(), "");
      int flags = 0;
      ASSERT_EQ(file_ioctl(submit_file(), FS_IOC_GETFLAGS, flags), 0);
      flags |= kept;
      ASSERT_EQ(file_ioctl(submit_file(), FS_IOC_SETFLAGS, flags), 0);
      write_file(submit_file(), earlier);
      if (as_owner) {
        ASSERT_TRUE(give_folder_and_file_to(nobody));
      }
      // What the folder would pass on to a new file goes.
      int folder_flags = 0;
      ASSERT_EQ(file_ioctl(submit_folder(), FS_IOC_GETFLAGS, folder_flags), 0);
      folder_flags |= FS_SYNC_FL;
      const bool folder_passes_on = file_ioctl(submit_folder(), FS_IOC_SETFLAGS, folder_flags) == 0;
      const ino_t before = status_of(submit_file()).st_ino;
      expect_replaced(as_owner ? run_as(nobody, {"0", "new"}) : run({"0", "new"}), submit_file());
      EXPECT_NE(status_of(submit_file()).st_ino, before) << "replaced beside it";
      int after = 0;
      ASSERT_EQ(file_ioctl(submit_file(), FS_IOC_GETFLAGS, after), 0);
      EXPECT_EQ(after & kept, kept) << std::hex << after;
      if (folder_passes_on) {
        EXPECT_EQ(after & FS_SYNC_FL, 0) << std::hex << after;
      }
    }
  }
}

// xfs's own flags of a file, which chattr does not show (xfs_io's chattr
// +f +d +e: the filestream allocator, no defragmenting, an extent size hint),
// are kept by root's run and by the owner's: a new file beside is given them.
TEST_F(ReplaceOn, XfsFlagsAreKept) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to mount and to run as nobody";
  }
  constexpr unsigned kept = FS_XFLAG_FILESTREAM | FS_XFLAG_NODEFRAG | FS_XFLAG_EXTSIZE;
  constexpr unsigned extent_size = 64 * 1024;
  for (const bool as_owner : {false, true}) {
    SCOPED_TRACE(as_owner ? "the owner's run" : "root's run");
    FileSystemMount mount;
    if (const std::string why = mount_xfs(mount); !why.empty()) {
      GTEST_SKIP() << why;
    }
    // An extent size hint goes on while the file is empty.
    const std::string earlier = read_file(submit_file());
    write_file(submit_file(), "");
    fsxattr file{};
    ASSERT_EQ(file_ioctl(submit_file(), FS_IOC_FSGETXATTR, file), 0);
    file.fsx_xflags |= kept;
    file.fsx_extsize = extent_size;
    ASSERT_EQ(file_ioctl(submit_file(), FS_IOC_FSSETXATTR, file), 0);
    write_file(submit_file(), earlier);
    if (as_owner) {
      ASSERT_TRUE(give_folder_and_file_to(nobody));
    }
    const ino_t before = status_of(submit_file()).st_ino;
    expect_replaced(as_owner ? run_as(nobody, {"0", "new"}) : run({"0", "new"}), submit_file());
    EXPECT_NE(status_of(submit_file()).st_ino, before) << "replaced beside it";
    fsxattr after{};
    ASSERT_EQ(file_ioctl(submit_file(), FS_IOC_FSGETXATTR, after), 0);
    EXPECT_EQ(after.fsx_xflags & kept, kept) << std::hex << after.fsx_xflags;
    EXPECT_EQ(after.fsx_extsize, extent_size);
  }
}

// A file's project (as xfs and ext4 project quotas count it) is kept: a new
// file beside is given it, and where the folder passes its own on to new
// files and takes in no file of another, the file is rewritten in place. ext4
// keeps projects only with quotas, which not every kernel has.
TEST_F(ReplaceOn, ProjectIsKept) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to mount and to run as nobody";
  }
  for (const bool folder_passes_on : {false, true}) {
    for (const bool as_owner : {false, true}) {
      SCOPED_TRACE(std::string(folder_passes_on ? "a folder that passes its project on"
                                                : "a folder of no project") +
                   (as_owner ? ", the owner's run" : ", root's run"));
      FileSystemMount mount;
      if (const std::string why = mount_xfs(mount); !why.empty()) {
        GTEST_SKIP() << why;
      }
      fsxattr folder{};
      if (folder_passes_on) {
        ASSERT_EQ(file_ioctl(submit_folder(), FS_IOC_FSGETXATTR, folder), 0);
        folder.fsx_projid = 7;
        folder.fsx_xflags |= FS_XFLAG_PROJINHERIT;
        ASSERT_EQ(file_ioctl(submit_folder(), FS_IOC_FSSETXATTR, folder), 0);
      }
      fsxattr file{};
      ASSERT_EQ(file_ioctl(submit_file(), FS_IOC_FSGETXATTR, file), 0);
      file.fsx_projid = 42;
      ASSERT_EQ(file_ioctl(submit_file(), FS_IOC_FSSETXATTR, file), 0);
      if (as_owner) {
        ASSERT_TRUE(give_folder_and_file_to(nobody));
      }
      const ino_t before = status_of(submit_file()).st_ino;
      expect_replaced(as_owner ? run_as(nobody, {"0", "new"}) : run({"0", "new"}), submit_file());
      EXPECT_EQ(status_of(submit_file()).st_ino != before, !folder_passes_on)
          << "replaced beside it, or in place";
      fsxattr after{};
      ASSERT_EQ(file_ioctl(submit_file(), FS_IOC_FSGETXATTR, after), 0);
      EXPECT_EQ(after.fsx_projid, 42U);
      EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
    }
  }
}

// Condor pools on Enterprise Linux run SELinux: the file keeps its label.
TEST_F(Replace, SelinuxLabelIsKept) {
  if (!attribute(submit_file(), "security.selinux").has_value()) {
    GTEST_SKIP() << "no SELinux labels on this system";
  }
  const std::string label = "system_u:object_r:user_tmp_t:s0";
  if (lsetxattr(submit_file().c_str(), "security.selinux", label.c_str(), label.size() + 1, 0) !=
      0) {
    GTEST_SKIP() << "this process may not relabel the file";
  }
  const auto labelled = attribute(submit_file(), "security.selinux");
  expect_replaced(run({"0", "new"}), submit_file());
  EXPECT_EQ(attribute(submit_file(), "security.selinux"), labelled);
}

// An access list's bytes: version 2, then (tag, permissions, id) entries.
std::string access_list(std::initializer_list<std::array<unsigned, 3>> entries) {
  std::string bytes = {2, 0, 0, 0};
  for (const auto& [tag, perm, id] : entries) {
    for (const unsigned value : {tag, tag >> 8, perm, perm >> 8, id, id >> 8, id >> 16, id >> 24}) {
      bytes += static_cast<char>(value & 0xff);
    }
  }
  return bytes;
}

constexpr unsigned no_id = 0xffffffff;
constexpr unsigned a_user = 1001;

TEST(InheritedAccessList, ANewFileTakesTheFoldersDefaultAsTheKernelDerivesIt) {
  // d:u::rwx, d:u:1001:rw-, d:g::r-x, d:m::rwx, d:o::r-x, for a file made 0666.
  const std::string with_a_user = access_list(
      {{0x01, 7, no_id}, {0x02, 6, a_user}, {0x04, 5, no_id}, {0x10, 7, no_id}, {0x20, 5, no_id}});
  const auto inherited = inherit_access_list(with_a_user, 0666);
  ASSERT_TRUE(inherited.has_value());
  EXPECT_EQ(inherited->mode, 0664U) << std::oct << inherited->mode;
  EXPECT_EQ(inherited->access_list, access_list({{0x01, 6, no_id},
                                                 {0x02, 6, a_user},
                                                 {0x04, 5, no_id},
                                                 {0x10, 6, no_id},
                                                 {0x20, 4, no_id}}));

  // Only the three base entries: the mode bits say all, and no list is kept.
  const auto base_only = inherit_access_list(
      access_list({{0x01, 6, no_id}, {0x04, 0, no_id}, {0x20, 0, no_id}}), 0666);
  ASSERT_TRUE(base_only.has_value());
  EXPECT_EQ(base_only->mode, 0600U) << std::oct << base_only->mode;
  EXPECT_EQ(base_only->access_list, "");

  EXPECT_FALSE(inherit_access_list("\x01\x00\x00\x00", 0666).has_value()) << "another version";
  EXPECT_FALSE(inherit_access_list(with_a_user.substr(0, 10), 0666).has_value()) << "cut short";
}

}  // namespace

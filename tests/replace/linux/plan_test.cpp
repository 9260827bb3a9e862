// SPDX-License-Identifier: Apache-2.0
// How the file is written, decided from one look at it: the way (beside it,
// a new file, a stream, in place, refused) and why; and the
// kernel's rules for sticky folders that the decision follows.
#include "replace/linux/plan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <tuple>

namespace {

// The tests build their inputs by hand from these ids and make no file or folder of their own.
// Only the zero of root means something to the kernel; the other ids just have to differ from it
// and from each other, so that a mix-up of owner, group and opener changes a result.
constexpr uid_t root = 0;
constexpr uid_t user = 1000;
constexpr uid_t other = 1001;
constexpr gid_t user_group = 1000;
constexpr gid_t other_group = 1001;
// A group that usual() lists among the run's extra groups, while other_group is in neither place.
// A file can therefore be given to this group by an ordinary user, but not to the other one.
constexpr gid_t shared_group = 1002;

// The sticky rules turn on three things: the sticky bit, the write bit for others, and the
// folder's owner. The next three folders each change just one of them from this one: users_sticky
// the owner, plain_shared the sticky bit, sticky_group the write bit for others.
constexpr FolderOwnership shared_tmp{S_IFDIR | 01777, root};
constexpr FolderOwnership users_sticky{S_IFDIR | 01777, user};
constexpr FolderOwnership plain_shared{S_IFDIR | 0777, root};
constexpr FolderOwnership sticky_group{S_IFDIR | 01770, root};
constexpr FolderOwnership own_folder{S_IFDIR | 0755, user};

// With the setting at 1, a link is refused only if the folder is both sticky and writable by all,
// and the link's owner is neither the follower nor the folder's owner. So a link of 1001 in root's
// 01777 folder is refused even to root, while in a 01770 folder it is followed.
TEST(KernelRule, LinksAreFollowedAsTheKernelFollowsThem) {
  struct Case {
    int setting;
    uid_t link_owner;
    FolderOwnership folder;
    uid_t follower;
    bool followed;
  } const cases[] = {
      {1, other, shared_tmp, root, false},  // another's link in /tmp, even for root
      {1, other, shared_tmp, user, false},
      {1, root, shared_tmp, user, true},  // the folder owner's link
      {1, user, shared_tmp, user, true},  // the follower's own link
      {1, other, users_sticky, root, false},
      {1, user, users_sticky, root, true},   // owned by the folder's owner
      {1, other, plain_shared, root, true},  // not sticky
      {1, other, sticky_group, user, true},  // sticky, but not writable by all
      {1, other, own_folder, root, true},
      {0, other, shared_tmp, root, true},  // the protection off
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kernel_follows_link(c.setting, c.link_owner, c.folder, c.follower), c.followed)
        << "setting " << c.setting << ", link of " << c.link_owner << " in a folder " << std::oct
        << (c.folder.mode & 07777) << std::dec << " of " << c.folder.owner << ", followed by "
        << c.follower;
  }
}

// Level 1 guards sticky folders that everyone may write; level 2 adds those that only the group
// may write. A file of 1001 in a 01770 folder thus opens for 1000 with regular at 1 and is refused
// at 2. Devices follow the first condition alone, whatever the levels.
TEST(KernelRule, ExistingFilesAndFifosInStickyFoldersAreOpenedAsTheShellWould) {
  struct Case {
    // The level for regular files comes first, then the one for FIFOs; the rows with {0, 1} and
    // {1, 0} would fail if the two were mixed up.
    Protections protections;
    mode_t type;
    uid_t file_owner;
    FolderOwnership folder;
    uid_t opener;
    bool opened;
  } const cases[] = {
      {{1, 1}, S_IFREG, other, shared_tmp, root, false},
      {{1, 1}, S_IFIFO, other, shared_tmp, root, false},
      {{0, 1}, S_IFREG, other, shared_tmp, root, true},    // protected_regular off
      {{1, 0}, S_IFIFO, other, shared_tmp, root, true},    // protected_fifos off
      {{1, 1}, S_IFREG, user, shared_tmp, user, true},     // the opener's own
      {{1, 1}, S_IFREG, root, shared_tmp, user, true},     // the folder owner's
      {{1, 1}, S_IFREG, other, plain_shared, root, true},  // not sticky
      {{1, 1}, S_IFREG, other, sticky_group, user, true},  // group-writable: level 2 only
      {{2, 1}, S_IFREG, other, sticky_group, user, false},
      {{1, 2}, S_IFIFO, other, sticky_group, user, false},
      // Another's device in a folder everyone may write, whatever the settings.
      {{2, 2}, S_IFCHR, other, shared_tmp, root, false},
      {{0, 0}, S_IFCHR, other, shared_tmp, root, false},
      {{0, 0}, S_IFBLK, other, shared_tmp, user, false},
      {{0, 0}, S_IFCHR, root, shared_tmp, user, true},     // the folder owner's
      {{0, 0}, S_IFCHR, user, shared_tmp, user, true},     // the opener's own
      {{2, 2}, S_IFCHR, other, sticky_group, user, true},  // levels 2 are for files and FIFOs
      {{0, 0}, S_IFCHR, other, plain_shared, root, true},  // not sticky
  };
  for (const Case& c : cases) {
    // A row holds only the file type, so permission bits are added to make a whole mode like the
    // one stat gives. They are the same for each row and cannot be what tells two rows apart.
    EXPECT_EQ(kernel_opens_existing(c.protections, c.type | 0666, c.file_owner, c.folder, c.opener),
              c.opened)
        << "regular " << c.protections.regular << ", fifos " << c.protections.fifos << ", type "
        << std::oct << c.type << ", folder " << (c.folder.mode & 07777) << std::dec << " of "
        << c.folder.owner << ", file of " << c.file_owner << ", opened by " << c.opener;
  }
}

// A look at a file of the user's own, 0644, in a folder of theirs, run as
// that user without privileges: replaced beside it.
Look usual() {
  // The rows of the plan table are changes to this look. Fields not set here keep the defaults of
  // Look, and the row for the usual file holds only while those defaults mean no obstacle, so a
  // changed default can shift many rows at once.
  Look look;
  look.run.fsuid = user;
  look.run.fsgid = user_group;
  look.run.groups = {shared_group};
  look.folder = own_folder;
  look.folder_group = user_group;
  look.exists = true;
  look.mode = S_IFREG | 0644;
  look.owner = user;
  look.group = user_group;
  return look;
}

// Works on a copy and changes only who runs: the file and folder stay as the caller set them,
// still owned by the user unless a row said otherwise.
Look as_root(Look look) {
  look.run.fsuid = root;
  look.run.fsgid = root;
  // The privileges are fields apart from the user id, so setting fsuid to 0 does not grant them; a
  // root look needs both.
  look.run.may_chown = look.run.may_fowner = look.run.may_fsetid = true;
  return look;
}

TEST(Plan, EachLookGetsOneWayAndItsReason) {
  // Each call starts from a fresh usual(), so a row shows only its own change and the order of
  // rows does not matter.
  const auto with = [](auto change) {
    Look look = usual();
    change(look);
    return look;
  };
  struct Case {
    const char* what;
    Look look;
    Way how;
    Because why;
    // The errno a refusal carries; it is 0 in the rows for the other ways, even where the look
    // holds a folder error that made the plan choose to write in place.
    int error;
  } const cases[] = {
      {"the usual file", usual(), Way::beside, Because::nothing, 0},
      {"no file yet", with([](Look& l) { l.exists = false; }), Way::beside, Because::nothing, 0},
      {"no file yet, folder not writable", with([](Look& l) {
         // Without a file there is nothing to fall back on, so a folder that takes no new name
         // means refusal. The same folder error with the file there gives in_place, further down.
         l.exists = false;
         l.folder_write_error = EACCES;
       }),
       Way::refused, Because::folder_not_writable, EACCES},
      {"no file yet, a read-only file system", with([](Look& l) {
         l.exists = false;
         l.folder_write_error = EROFS;
       }),
       Way::refused, Because::folder_not_writable, EROFS},
      {"a file the user may not write", with([](Look& l) {
         // The mode is here to make the look realistic. The next two rows keep 0644 and are
         // refused too, so it is the write error that counts.
         l.mode = S_IFREG | 0444;
         l.file_write_error = EACCES;
       }),
       Way::refused, Because::not_writable, EACCES},
      {"a file on a read-only file system", with([](Look& l) { l.file_write_error = EROFS; }),
       Way::refused, Because::not_writable, EROFS},
      {"an immutable file", with([](Look& l) { l.file_write_error = EPERM; }), Way::refused,
       Because::not_writable, EPERM},
      {"a FIFO the user may not write", with([](Look& l) {
         // The write error must be considered before the type: a FIFO without one would be a
         // stream.
         l.mode = S_IFIFO | 0444;
         l.file_write_error = EACCES;
       }),
       Way::refused, Because::not_writable, EACCES},
      {"no file yet, append-only folder", with([](Look& l) {
         // An append-only folder lets names be added but not renamed or removed, so a file written
         // beside could not be moved into place. The name is free, so the file is made under it
         // directly.
         l.exists = false;
         l.folder_append_only = true;
       }),
       Way::new_file, Because::folder_append_only, 0},
      {"a folder", with([](Look& l) { l.mode = S_IFDIR | 0755; }), Way::refused,
       Because::is_a_folder, EISDIR},
      {"a FIFO", with([](Look& l) { l.mode = S_IFIFO | 0644; }), Way::stream,
       Because::not_a_regular_file, 0},
      {"a device", with([](Look& l) { l.mode = S_IFCHR | 0666; }), Way::stream,
       Because::not_a_regular_file, 0},
      {"an open file, named by a link of /proc", with([](Look& l) { l.open_file = true; }),
       Way::in_place, Because::open_file, 0},
      {"an open pipe, named by a link of /proc", with([](Look& l) {
         // The type outweighs the link of /proc: an open regular file is rewritten in place, but a
         // pipe can only be streamed to.
         l.open_file = true;
         l.mode = S_IFIFO | 0600;
       }),
       Way::stream, Because::not_a_regular_file, 0},
      {"another name", with([](Look& l) { l.links = 2; }), Way::in_place, Because::other_names, 0},
      {"folder not writable", with([](Look& l) { l.folder_write_error = EACCES; }), Way::in_place,
       Because::folder_not_writable, 0},
      {"append-only folder", with([](Look& l) { l.folder_append_only = true; }), Way::in_place,
       Because::folder_append_only, 0},
      {"another's file in a sticky folder of another's", with([](Look& l) {
         // The folder becomes 01775 of root: still sticky, so the user may not replace a file of
         // 1001, but no longer writable by all, so the protection at level 1 does not refuse the
         // open. The owner differs too, which alone would give owner_not_given; not_removable has
         // to be found first.
         l.folder = plain_shared;
         l.folder.mode |= S_ISVTX;
         l.folder.mode &= ~S_IWOTH;
         l.owner = other;
       }),
       Way::in_place, Because::not_removable, 0},
      {"another's file", with([](Look& l) { l.owner = other; }), Way::in_place,
       Because::owner_not_given, 0},
      {"a group the user is not in", with([](Look& l) { l.group = other_group; }), Way::in_place,
       Because::group_not_given, 0},
      {"a group the user is in", with([](Look& l) { l.group = shared_group; }), Way::beside,
       Because::nothing, 0},
      {"set-group-ID, the user's group", with([](Look& l) { l.mode = S_IFREG | 02664; }),
       Way::beside, Because::nothing, 0},
      {"set-group-ID for a group the user is not in, a set-group-ID folder of that group",
       with([](Look& l) {
         // The set-group-ID folder would hand its group 1001 to a new file, so the group itself is
         // no obstacle. The bit is: the kernel drops it when someone outside the group, without
         // the privilege, sets the mode.
         l.mode = S_IFREG | 02664;
         l.group = other_group;
         l.folder.mode |= S_ISGID;
         l.folder_group = other_group;
       }),
       Way::in_place, Because::set_group_id_not_given, 0},
      {"attributes that cannot be read", with([](Look& l) { l.attributes_readable = false; }),
       Way::in_place, Because::attributes_unreadable, 0},
      {"a file mounted at the name (mount --bind)", with([](Look& l) { l.mount_point = true; }),
       Way::in_place, Because::mount_point, 0},
      {"no dump, no access times (chattr +d +A)",
       with([](Look& l) { l.inode_flags = FS_NODUMP_FL | FS_NOATIME_FL; }), Way::beside,
       Because::nothing, 0},
      {"no copy-on-write (chattr +C)", with([](Look& l) { l.inode_flags = FS_NOCOW_FL; }),
       Way::beside, Because::nothing, 0},
      {"no compression (chattr +m)", with([](Look& l) { l.inode_flags = FS_NOCOMP_FL; }),
       Way::beside, Because::nothing, 0},
      {"xfs's filestream (xfs_io chattr +f)", with([](Look& l) { l.xflags = FS_XFLAG_FILESTREAM; }),
       Way::beside, Because::nothing, 0},
      {"append-only (chattr +a)", with([](Look& l) { l.inode_flags = FS_APPEND_FL; }), Way::refused,
       Because::may_not_change, EPERM},
      {"append-only, with another name", with([](Look& l) {
         // A second name alone leads to in_place, which an append-only file would not allow, so
         // the refusal must win.
         l.inode_flags = FS_APPEND_FL;
         l.links = 2;
       }),
       Way::refused, Because::may_not_change, EPERM},
      {"a project of its own", with([](Look& l) { l.project = 42; }), Way::beside, Because::nothing,
       0},
      {"a project the folder would not take in", with([](Look& l) {
         // A project alone still lets the file be replaced beside it; only together with the
         // folder's flag does it force the rewrite in place.
         l.project = 42;
         l.folder_fixes_project = true;
       }),
       Way::in_place, Because::project_not_given, 0},
      {"another's file in /tmp, protected", with([](Look& l) {
         l.folder = shared_tmp;
         l.owner = other;
       }),
       Way::refused, Because::protected_in_sticky_folder, EACCES},
      {"root: another's file and group", as_root(with([](Look& l) {
         // Owner, group and the set-ID bits of 06755 would each be in doubt for an ordinary user;
         // the three privileges let root give them all to the new file.
         l.owner = other;
         l.group = other_group;
         l.mode = S_IFREG | 06755;
       })),
       Way::beside, Because::nothing, 0},
      {"root: another's file in a sticky folder not writable by all", as_root(with([](Look& l) {
         l.folder = sticky_group;
         l.owner = other;
       })),
       Way::beside, Because::nothing, 0},
      {"root: another's FIFO in /tmp, protected", as_root(with([](Look& l) {
         // Root's privileges do not help here: the rule compares owners, and 1001 is neither the
         // opener nor the folder's owner.
         l.folder = shared_tmp;
         l.mode = S_IFIFO | 0666;
         l.owner = other;
       })),
       Way::refused, Because::protected_in_sticky_folder, EACCES},
  };
  // Level 1 for both kinds, so the tables' 01770 folder stays outside the protection and only
  // 01777 falls under it.
  const Protections on{1, 1};
  for (const Case& c : cases) {
    const Plan plan = plan_replacement(c.look, on);
    EXPECT_EQ(plan.how, c.how) << c.what;
    EXPECT_EQ(plan.why, c.why) << c.what;
    EXPECT_EQ(plan.error, c.error) << c.what;
  }
  // What no privilege changes: a mount at the name is written in place, an
  // append-only file is refused.
  for (const auto& [what, look, how, why] :
       {std::tuple{"a file mounted at the name", with([](Look& l) { l.mount_point = true; }),
                   Way::in_place, Because::mount_point},
        std::tuple{"append-only", with([](Look& l) { l.inode_flags = FS_APPEND_FL; }), Way::refused,
                   Because::may_not_change}}) {
    // The looks in this list are built for the user and turned into root's only here, so the
    // change of privileges is the one difference from their rows above.
    const Plan plan = plan_replacement(as_root(look), on);
    EXPECT_EQ(plan.how, how) << "root: " << what;
    EXPECT_EQ(plan.why, why) << "root: " << what;
  }
  // The same look as the refused file in /tmp, but run by root and with only the regular-file
  // level at 0.
  Look in_tmp = as_root(usual());
  in_tmp.folder = shared_tmp;
  in_tmp.owner = other;
  EXPECT_EQ(plan_replacement(in_tmp, {0, 1}).how, Way::beside)
      << "protected_regular off: root replaces another's file in /tmp";
}

TEST(Plan, ANewFileThatRefusesWhatItMustBeGivenGivesWayToTheFileItself) {
  // The second decision starts from the look again, not from the first plan. This look was planned
  // as beside, and the refusal turns it into a rewrite of the existing file.
  const Plan existing = plan_after_refusal(usual());
  EXPECT_EQ(existing.how, Way::in_place);
  EXPECT_EQ(existing.why, Because::attribute_refused);
  Look free_name = usual();
  free_name.exists = false;
  EXPECT_EQ(plan_after_refusal(free_name).how, Way::new_file) << "no file to write in place";
}

}  // namespace

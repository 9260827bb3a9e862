// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <linux/fs.h>
#include <sys/types.h>

#include <vector>

// How the submit file is written, decided from one look at it: the one
// decision of the replacement. Everything here is pure: the look's system
// calls are in lookup.h and identity.h.

// The kernel's protection of files and FIFOs in sticky folders
// (fs.protected_regular, fs.protected_fifos), each 0, 1 or 2.
struct Protections {
  int regular = 1;
  int fifos = 1;
};

// A folder as the kernel's rules see it.
struct FolderOwnership {
  mode_t mode = 0;
  uid_t owner = 0;
};

// Whether the kernel follows a symbolic link owned by `link_owner` in
// `folder` for a process whose file-system user is `fsuid`: in a sticky folder
// that everyone may write, only the follower's own links and the folder
// owner's are followed while the protection is on.
bool kernel_follows_link(int protected_symlinks, uid_t link_owner, FolderOwnership folder,
                         uid_t fsuid);

// Whether the kernel opens an existing file of type and owner as given for
// writing with O_CREAT, as the shell's `>` does: in a sticky folder, another
// user's file or FIFO that the folder's owner does not own is refused while
// the protection is on (in folders that everyone may write, or at level 2 in
// folders that their group may write), and another's device whatever the
// settings, in folders that everyone may write.
bool kernel_opens_existing(const Protections& protections, mode_t file_mode, uid_t file_owner,
                           FolderOwnership folder, uid_t fsuid);

// The user and groups the run acts as, and the privileges that matter here.
struct Credentials {
  uid_t fsuid = 0;
  gid_t fsgid = 0;
  std::vector<gid_t> groups;  // supplementary groups
  bool may_chown = false;     // CAP_CHOWN
  bool may_fowner = false;    // CAP_FOWNER: rename over others' files in sticky folders
  bool may_fsetid = false;    // CAP_FSETID: set-group-ID for any group

  bool in_group(gid_t gid) const;
};

// What the look found.
struct Look {
  Credentials run;
  FolderOwnership folder;
  gid_t folder_group = 0;
  int folder_write_error = 0;       // why entries may not be made and removed there, or 0
  bool folder_append_only = false;  // chattr +a: entries cannot be removed or renamed
  bool exists = false;              // false for a name that is free, or a dangling link's
  bool open_file = false;           // an open file, named by a link of /proc, not by an entry
  mode_t mode = 0;                  // the file's type and mode bits
  uid_t owner = 0;
  gid_t group = 0;
  nlink_t links = 1;
  int file_write_error = 0;         // why the run may not open it for writing, or 0
  bool mount_point = false;         // something is mounted at its name (a bind mount)
  bool attributes_readable = true;  // its extended attributes, inode flags and project were read
  unsigned inode_flags = 0;         // its flags that a new file is given (given_inode_flags)
  unsigned xflags = 0;              // its xfs flags that a new file is given (given_xflags)
  unsigned extent_size = 0;         // xfs's hints for its extents, where its flags say so
  unsigned cow_extent_size = 0;
  unsigned project = 0;               // its project ID (xfs and ext4 project quotas)
  bool folder_fixes_project = false;  // the folder gives new files another project, and takes
                                      // in no file of another (PROJINHERIT)
};

// The inode flags (chattr's) a new file is given: those a user may set, the
// kernel's list and those file systems add to it (no copy-on-write and no
// compression on btrfs, data journalling on ext4, DAX). The file system's
// own (extents, inline data) it sets itself.
inline constexpr unsigned given_inode_flags =
    FS_FL_USER_MODIFIABLE | FS_NOCOW_FL | FS_NOCOMP_FL | FS_JOURNAL_DATA_FL | FS_DAX_FL;
// Those of them that keep a file from changing at all (chattr +a, +i): it
// can be neither rewritten nor replaced, and is refused.
inline constexpr unsigned refusing_flags = FS_APPEND_FL | FS_IMMUTABLE_FL;
// xfs's flags of a file that chattr's do not carry (xfs_io's chattr +r +e +d
// +f, and the hint for copies' extents), given to a new file with their
// sizes.
inline constexpr unsigned given_xflags = FS_XFLAG_REALTIME | FS_XFLAG_EXTSIZE | FS_XFLAG_NODEFRAG |
                                         FS_XFLAG_FILESTREAM | FS_XFLAG_COWEXTSIZE;

// Every way the file can be written, one writer each (writers.h).
enum class Way {
  beside,    // a new file beside it, complete, renamed over it
  new_file,  // no file there: one made as the shell's `>` makes it
  stream,    // a FIFO or device, written as it is
  in_place,  // the regular file itself, rewritten under its lock
  refused,   // nothing is written
};

// Why a file is not replaced beside it.
enum class Because {
  nothing,                     // replaced beside it
  not_a_regular_file,          // a FIFO or device, written as it is
  open_file,                   // named by a link of /proc: that open file is written
  other_names,                 // hard links that must stay one file
  folder_not_writable,         // no new entry can be made beside it
  folder_append_only,          // an entry made beside it could not be renamed or removed
  not_removable,               // a sticky folder keeps another's file from being renamed over
  owner_not_given,             // a new file could not be given its owner
  group_not_given,             // ... nor its group
  set_group_id_not_given,      // ... nor set-group-ID for a group the run is not in
  attributes_unreadable,       // its extended attributes or inode flags could not be read
  project_not_given,           // a new file could not be named in the folder with its project
  mount_point,                 // a file mounted at the name cannot be renamed over
  attribute_refused,           // a new file refused one of them
  is_a_folder,                 // refused
  not_writable,                // refused: the run may not write the file, as `>` could not
  may_not_change,              // refused: append-only or immutable (chattr +a, +i)
  protected_in_sticky_folder,  // refused: the kernel would not open it either
};

struct Plan {
  Way how = Way::beside;
  Because why = Because::nothing;
  int error = 0;  // for a refusal: the system's error code

  // A refusal whose cause is the folder rather than the file.
  bool refused_for_the_folder() const { return why == Because::folder_not_writable; }
};

Plan plan_replacement(const Look& look, const Protections& protections);

// The way after a new file made beside refused what it had to be given (an
// owner, an attribute), which only trying tells: the file written where it
// stands, or where there was none, made as `>` makes it.
Plan plan_after_refusal(const Look& look);

// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How the submit file is replaced on Linux, decided once from one look at it.
// Everything here is pure: the look's system calls are in file_lookup-posix
// and file_identity-posix.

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
  bool attributes_readable = true;  // its extended attributes could all be read
};

enum class Replacement {
  beside,    // a new file beside it, complete, renamed over it
  in_place,  // the file itself is rewritten
  refused,   // nothing is written
};

// Why a file is rewritten in place, or refused.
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
  attributes_unreadable,       // its extended attributes could not be copied
  attribute_refused,           // a new file refused one of them
  is_a_folder,                 // refused
  not_writable,                // refused: the run may not write the file, as `>` could not
  protected_in_sticky_folder,  // refused: the kernel would not open it either
};

struct Plan {
  Replacement how = Replacement::beside;
  Because why = Because::nothing;
  int error = 0;  // for a refusal: the system's error code
};

Plan plan_replacement(const Look& look, const Protections& protections);

// The access list and mode bits of a new file created with `mode` in a folder
// whose default access list is `default_list` (the bytes of its
// system.posix_acl_default attribute), as the kernel derives them; an empty
// access list where the mode bits say all. nullopt for bytes it cannot read.
struct Inherited {
  std::string access_list;
  mode_t mode = 0;
};
std::optional<Inherited> inherit_access_list(std::string_view default_list, mode_t mode);

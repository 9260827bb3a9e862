// SPDX-License-Identifier: Apache-2.0
#include "replace/linux/plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace {

bool sticky_and_shared(FolderOwnership folder) {
  return (folder.mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
}

Plan in_place(Because why) { return {Way::in_place, why, 0}; }
Plan refused(Because why, int error) { return {Way::refused, why, error}; }

}  // namespace

bool kernel_follows_link(int protected_symlinks, uid_t link_owner, FolderOwnership folder,
                         uid_t fsuid) {
  return protected_symlinks == 0 || link_owner == fsuid || !sticky_and_shared(folder) ||
         link_owner == folder.owner;
}

bool kernel_opens_existing(const Protections& protections, mode_t file_mode, uid_t file_owner,
                           FolderOwnership folder, uid_t fsuid) {
  // Files and FIFOs are free of the rule while their setting is 0; devices
  // never are, and are refused in folders that everyone may write.
  const bool fifo = S_ISFIFO(file_mode);
  const bool regular = S_ISREG(file_mode);
  const int level = fifo ? protections.fifos : regular ? protections.regular : 0;
  if ((folder.mode & S_ISVTX) == 0 || ((fifo || regular) && level == 0) ||
      file_owner == folder.owner || file_owner == fsuid) {
    return true;
  }
  return (folder.mode & S_IWOTH) == 0 && ((folder.mode & S_IWGRP) == 0 || level < 2);
}

bool Credentials::in_group(gid_t gid) const {
  return gid == fsgid || std::find(groups.begin(), groups.end(), gid) != groups.end();
}

Plan plan_replacement(const Look& look, const Protections& protections) {
  if (!look.exists) {
    if (look.folder_write_error != 0) {
      return refused(Because::folder_not_writable, look.folder_write_error);
    }
    return look.folder_append_only ? Plan{Way::new_file, Because::folder_append_only, 0} : Plan{};
  }
  if (S_ISDIR(look.mode)) {
    return refused(Because::is_a_folder, EISDIR);
  }
  if (!kernel_opens_existing(protections, look.mode, look.owner, look.folder, look.run.fsuid)) {
    return refused(Because::protected_in_sticky_folder, EACCES);
  }
  // A file the user made read-only stays as it is, even where the folder
  // would let a new file take its place.
  if (look.file_write_error != 0) {
    return refused(Because::not_writable, look.file_write_error);
  }
  // Open for writing, an append-only file only grows: it is refused as the
  // kernel would refuse `>`.
  if ((look.inode_flags & refusing_flags) != 0) {
    return refused(Because::may_not_change, EPERM);
  }
  if (!S_ISREG(look.mode)) {
    return {Way::stream, Because::not_a_regular_file, 0};
  }
  if (look.open_file) {
    return in_place(Because::open_file);
  }
  if (look.links > 1) {
    return in_place(Because::other_names);
  }
  if (look.mount_point) {
    return in_place(Because::mount_point);
  }
  if (look.folder_write_error != 0) {
    return in_place(Because::folder_not_writable);
  }
  if (look.folder_append_only) {
    return in_place(Because::folder_append_only);
  }
  const Credentials& run = look.run;
  if ((look.folder.mode & S_ISVTX) != 0 && look.owner != run.fsuid &&
      look.folder.owner != run.fsuid && !run.may_fowner) {
    return in_place(Because::not_removable);
  }
  if (look.owner != run.fsuid && !run.may_chown) {
    return in_place(Because::owner_not_given);
  }
  // A new file takes the folder's group where the folder is set-group-ID.
  const gid_t new_group = (look.folder.mode & S_ISGID) != 0 ? look.folder_group : run.fsgid;
  if (look.group != new_group && !run.may_chown && !run.in_group(look.group)) {
    return in_place(Because::group_not_given);
  }
  // chmod drops set-group-ID for a group the caller is not in.
  if ((look.mode & S_ISGID) != 0 && !run.in_group(look.group) && !run.may_fsetid) {
    return in_place(Because::set_group_id_not_given);
  }
  if (!look.attributes_readable) {
    return in_place(Because::attributes_unreadable);
  }
  if (look.folder_fixes_project) {
    return in_place(Because::project_not_given);
  }
  return {};
}

Plan plan_after_refusal(const Look& look) {
  return {look.exists ? Way::in_place : Way::new_file, Because::attribute_refused, 0};
}

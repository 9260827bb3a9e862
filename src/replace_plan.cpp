// SPDX-License-Identifier: Apache-2.0
#include "replace_plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace {

// Decides from plain values how a file may be written, asking the system nothing. For an existing
// file, plan_replacement first refuses what the run could not open or write, then looks for a
// reason to rewrite it in place, and returns the default plan, a new file beside it, when none is
// found. It takes the sticky-folder rule from kernel_opens_existing. inherit_access_list stands
// apart: it works out the permissions a new file gets from its folder's default access list.
bool sticky_and_shared(FolderOwnership folder) {
  return (folder.mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
}

Plan in_place(Because why) { return {Replacement::in_place, why, 0}; }
Plan refused(Because why, int error) { return {Replacement::refused, why, error}; }

// The access list's bytes: a 4-byte version (2), then entries of a 2-byte
// tag, a 2-byte permission set and a 4-byte id, all little-endian.
constexpr std::uint32_t list_version = 2;
constexpr std::size_t header_size = 4;
constexpr std::size_t entry_size = 8;
constexpr unsigned user_obj = 0x01;
constexpr unsigned user = 0x02;
constexpr unsigned group_obj = 0x04;
constexpr unsigned group = 0x08;
constexpr unsigned mask = 0x10;
constexpr unsigned other = 0x20;

// Goes from the highest byte down, so 02 00 00 00 gives 2; the cast keeps bytes of 0x80 and above
// from being sign-extended.
unsigned read_le(std::string_view bytes, std::size_t at, std::size_t size) {
  unsigned value = 0;
  for (std::size_t i = size; i-- > 0;) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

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
  // In a folder of mode 01770 a file at level 1 opens and one at level 2 does not; with 01777
  // neither does. A device has level 0 here, so only write permission for everyone refuses it.
  return (folder.mode & S_IWOTH) == 0 && ((folder.mode & S_IWGRP) == 0 || level < 2);
}

bool Credentials::in_group(gid_t gid) const {
  return gid == fsgid || std::find(groups.begin(), groups.end(), gid) != groups.end();
}

// The first reason found wins, so the order matters: for an existing file the refusals come before
// the in-place reasons, which would otherwise let an unwritable file through.
Plan plan_replacement(const Look& look, const Protections& protections) {
  if (!look.exists) {
    if (look.folder_write_error != 0) {
      return refused(Because::folder_not_writable, look.folder_write_error);
    }
    return look.folder_append_only ? in_place(Because::folder_append_only) : Plan{};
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
  if (!S_ISREG(look.mode)) {
    return in_place(Because::not_a_regular_file);
  }
  if (look.open_file) {
    return in_place(Because::open_file);
  }
  if (look.links > 1) {
    return in_place(Because::other_names);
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
  // Without CAP_CHOWN, an owner may give a file only to a group it belongs to; nothing needs
  // giving if the new file already has the right group.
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
  return {};
}

// Each permission is cut down to what both the entry and the mode allow. Entries of 7, 5 and 5 for
// owner, group and others with mode 0666 become 6, 4 and 4: the result is mode 0644 and, with no
// further entries, an empty list.
std::optional<Inherited> inherit_access_list(std::string_view default_list, mode_t mode) {
  // The size is checked first, so that the version is read inside the bytes; a bare header passes
  // here and is turned down after the loop for want of a group entry.
  if (default_list.size() < header_size || (default_list.size() - header_size) % entry_size != 0 ||
      read_le(default_list, 0, 4) != list_version) {
    return std::nullopt;
  }
  std::string list(default_list);
  mode_t bits = mode & 0777;
  bool more_than_the_mode = false;
  // Offset 0 lies in the header, so it can mean that no such entry was seen.
  std::size_t group_at = 0;
  std::size_t mask_at = 0;
  const auto perm_at = [&list](std::size_t entry) -> char& { return list[entry + 2]; };
  for (std::size_t at = header_size; at < list.size(); at += entry_size) {
    const unsigned tag = read_le(list, at, 2);
    auto perm = static_cast<unsigned char>(perm_at(at));
    switch (tag) {
      case user_obj:
        perm &= (bits >> 6) & 7;
        bits &= (perm << 6) | ~static_cast<mode_t>(S_IRWXU);
        break;
      case user:
      case group:
        more_than_the_mode = true;
        break;
      case group_obj:
        group_at = at;
        break;
      case mask:
        mask_at = at;
        more_than_the_mode = true;
        break;
      case other:
        perm &= bits & 7;
        bits &= perm | ~static_cast<mode_t>(S_IRWXO);
        break;
      default:
        return std::nullopt;
    }
    perm_at(at) = static_cast<char>(perm);
  }
  // Settled after the loop, when both entries are known: a mask, where there is one, takes the
  // mode's group bits, and the group entry stays unchanged.
  const std::size_t group_bits_at = mask_at != 0 ? mask_at : group_at;
  if (group_bits_at == 0) {
    return std::nullopt;
  }
  auto perm = static_cast<unsigned char>(perm_at(group_bits_at));
  perm &= (bits >> 3) & 7;
  bits &= (perm << 3) | ~static_cast<mode_t>(S_IRWXG);
  perm_at(group_bits_at) = static_cast<char>(perm);
  // Bits above 0777, such as set-group-ID, pass through unchanged.
  return Inherited{more_than_the_mode ? list : std::string(), (mode & ~0777) | bits};
}

// SPDX-License-Identifier: Apache-2.0
#include "replace/linux/identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace {

constexpr const char* access_list_attribute = "system.posix_acl_access";
constexpr const char* default_list_attribute = "system.posix_acl_default";

// The extended attributes at `path`; false where they cannot all be read.
bool read_attributes(const std::string& path, std::vector<Attribute>& attributes) {
  ssize_t size = listxattr(path.c_str(), nullptr, 0);
  if (size < 0) {
    return errno == ENOTSUP;  // a file system without them
  }
  std::string names(static_cast<std::size_t>(size), '\0');
  size = listxattr(path.c_str(), names.data(), names.size());
  if (size < 0) {
    return false;
  }
  names.resize(static_cast<std::size_t>(size));
  for (std::size_t at = 0; at < names.size();) {
    Attribute attribute{names.c_str() + at, {}};
    at += attribute.name.size() + 1;
    const ssize_t value_size = getxattr(path.c_str(), attribute.name.c_str(), nullptr, 0);
    if (value_size < 0) {
      return false;
    }
    attribute.value.resize(static_cast<std::size_t>(value_size));
    const ssize_t got = getxattr(path.c_str(), attribute.name.c_str(), attribute.value.data(),
                                 attribute.value.size());
    if (got < 0) {
      return false;
    }
    attribute.value.resize(static_cast<std::size_t>(got));
    attributes.push_back(std::move(attribute));
  }
  return true;
}

bool has_value(int fd, const Attribute& attribute) {
  std::string value(attribute.value.size() + 1, '\0');
  const ssize_t size = fgetxattr(fd, attribute.name.c_str(), value.data(), value.size());
  return size >= 0 && value.substr(0, static_cast<std::size_t>(size)) == attribute.value;
}

// The access list's bytes: a 4-byte version (2), then entries of a 2-byte
// tag, a 2-byte permission set and a 4-byte id, all little-endian.
constexpr std::uint32_t list_version = 2;
constexpr std::size_t header_size = 4;
constexpr std::size_t entry_size = 8;
// The entries' tags.
enum Tag : unsigned {
  user_obj = 0x01,
  user = 0x02,
  group_obj = 0x04,
  group = 0x08,
  mask = 0x10,
  other = 0x20
};

unsigned read_le(std::string_view bytes, std::size_t at, std::size_t size) {
  unsigned value = 0;
  for (std::size_t i = size; i-- > 0;) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

}  // namespace

mode_t umask_now() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

Look look_at(const Found& found, const Credentials& run, std::vector<Attribute>& attributes) {
  Look look;
  look.run = run;
  look.folder = {found.folder_status.st_mode, found.folder_status.st_uid};
  look.folder_group = found.folder_status.st_gid;
  look.folder_write_error =
      faccessat(found.folder.get(), ".", W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
  // statx reads the flag also through a folder open only as a path.
  struct statx folder_attributes {};
  look.folder_append_only =
      statx(found.folder.get(), "", AT_EMPTY_PATH, 0, &folder_attributes) == 0 &&
      (folder_attributes.stx_attributes_mask & folder_attributes.stx_attributes &
       STATX_ATTR_APPEND) != 0;
  look.exists = found.file.valid();
  look.open_file = found.open_file;
  if (look.exists) {
    look.mode = found.status.st_mode;
    look.owner = found.status.st_uid;
    look.group = found.status.st_gid;
    look.links = found.status.st_nlink;
    // As open(O_WRONLY) would judge it: the mode bits, the access list, a
    // read-only file system, an immutable file.
    look.file_write_error =
        faccessat(AT_FDCWD, fd_path(found.file.get()).c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
    look.attributes_readable =
        !S_ISREG(look.mode) || read_attributes(fd_path(found.file.get()), attributes);
  }
  return look;
}

Identity identity_of(const Found& found, std::vector<Attribute> attributes) {
  Identity identity;
  if (found.file.valid()) {
    identity.give_owner = true;
    identity.owner = found.status.st_uid;
    identity.group = found.status.st_gid;
    identity.mode = found.status.st_mode & 07777;
    for (Attribute& attribute : attributes) {
      if (attribute.name == access_list_attribute) {
        identity.access_list = std::move(attribute.value);
      } else {
        identity.attributes.push_back(std::move(attribute));
      }
    }
    return identity;
  }
  // A folder's default access list replaces the umask for files made in it.
  identity.mode = 0666 & ~umask_now();
  // A folder the run may not read is open only as a path, which the kernel
  // reads attributes through by its /proc name.
  std::string default_list(4096, '\0');
  const int folder = found.folder.get();
  const ssize_t size =
      found.folder_readable
          ? fgetxattr(folder, default_list_attribute, default_list.data(), default_list.size())
          : getxattr(fd_path(folder).c_str(), default_list_attribute, default_list.data(),
                     default_list.size());
  if (size > 0) {
    default_list.resize(static_cast<std::size_t>(size));
    if (const auto inherited = inherit_access_list(default_list, 0666)) {
      identity.mode = inherited->mode;
      identity.access_list = inherited->access_list;
    }
  }
  return identity;
}

int give_the_rest(int fd, const Identity& identity) {
  if (fchmod(fd, identity.mode) != 0) {
    return errno;
  }
  if (identity.access_list.empty()) {
    // None where the old file had none, though the folder has a default; a
    // file system that refuses changes to attributes is asked for none where
    // the new file has none.
    if (fgetxattr(fd, access_list_attribute, nullptr, 0) >= 0 &&
        fremovexattr(fd, access_list_attribute) != 0 && errno != ENODATA) {
      return errno;
    }
  } else if (fsetxattr(fd, access_list_attribute, identity.access_list.data(),
                       identity.access_list.size(), 0) != 0) {
    return errno;
  }
  for (const Attribute& attribute : identity.attributes) {
    if (!has_value(fd, attribute) && fsetxattr(fd, attribute.name.c_str(), attribute.value.data(),
                                               attribute.value.size(), 0) != 0) {
      return errno;
    }
  }
  struct stat now {};
  if (fstat(fd, &now) != 0) {
    return errno;
  }
  const bool as_given =
      (now.st_mode & 07777) == identity.mode &&
      (!identity.give_owner || (now.st_uid == identity.owner && now.st_gid == identity.group));
  return as_given ? 0 : EPERM;
}

std::optional<Inherited> inherit_access_list(std::string_view default_list, mode_t mode) {
  if (default_list.size() < header_size || (default_list.size() - header_size) % entry_size != 0 ||
      read_le(default_list, 0, 4) != list_version) {
    return std::nullopt;
  }
  std::string list(default_list);
  mode_t bits = mode & 0777;
  bool more_than_the_mode = false;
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
  const std::size_t group_bits_at = mask_at != 0 ? mask_at : group_at;
  if (group_bits_at == 0) {
    return std::nullopt;
  }
  auto perm = static_cast<unsigned char>(perm_at(group_bits_at));
  perm &= (bits >> 3) & 7;
  bits &= (perm << 3) | ~static_cast<mode_t>(S_IRWXG);
  perm_at(group_bits_at) = static_cast<char>(perm);
  return Inherited{more_than_the_mode ? list : std::string(), (mode & ~0777) | bits};
}

// SPDX-License-Identifier: Apache-2.0
#include "replace/linux/identity.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "unique_fd.h"

namespace {

constexpr const char* access_list_attribute = "system.posix_acl_access";
constexpr const char* default_list_attribute = "system.posix_acl_default";

// A list or value read at the size the kernel reports: `get(buffer, size)`
// asked for the size with none, then read, and asked again where it grew in
// between (ERANGE). Returns 0 or the system's error code.
template <typename Get>
int read_sized(Get get, std::string& value) {
  for (;;) {
    const ssize_t size = get(nullptr, 0);
    if (size <= 0) {
      value.clear();
      return size == 0 ? 0 : errno;
    }
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = get(value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return 0;
    }
    if (errno != ERANGE) {
      return errno;
    }
  }
}

// A step of the look that the file it looks at went from under, as another
// run's rename over it shows on a file system that works by path (FUSE):
// the look is made again, never taken for what the file holds.
bool gone(int error) { return error == ENOENT || error == ESTALE; }

// What reading the file's attributes, flags or project told.
enum class Read { whole, unreadable, gone, kept_locked };

Read read_failed(int error) { return gone(error) ? Read::gone : Read::unreadable; }

// The extended attributes at `path`, the list and then each value at the
// size the kernel reports. An attribute removed between the list and its
// value means the list is read again.
Read read_attributes(const std::string& path, std::vector<Attribute>& attributes) {
  constexpr int most_reads = 8;
  for (int reads = 0; reads < most_reads; ++reads) {
    attributes.clear();
    std::string names;
    if (const int error = read_sized(
            [&](char* buffer, std::size_t size) { return listxattr(path.c_str(), buffer, size); },
            names)) {
      return error == ENOTSUP ? Read::whole : read_failed(error);  // ENOTSUP: none kept here
    }
    int error = 0;
    for (std::size_t at = 0; at < names.size() && error == 0;) {
      Attribute attribute{names.c_str() + at, {}};
      at += attribute.name.size() + 1;
      error = read_sized(
          [&](char* buffer, std::size_t size) {
            return getxattr(path.c_str(), attribute.name.c_str(), buffer, size);
          },
          attribute.value);
      attributes.push_back(std::move(attribute));
    }
    if (error == 0) {
      return Read::whole;
    }
    if (error != ENODATA) {
      return read_failed(error);
    }
  }
  return Read::unreadable;
}

bool has_statx_attribute(int fd, std::uint64_t attribute) {
  struct statx status {};
  return statx(fd, "", AT_EMPTY_PATH, 0, &status) == 0 &&
         (status.stx_attributes_mask & status.stx_attributes & attribute) != 0;
}

int read_attribute(int fd, const char* name, std::string& value) {
  return read_sized(
      [&](char* buffer, std::size_t size) { return fgetxattr(fd, name, buffer, size); }, value);
}

bool has_value(int fd, const Attribute& attribute) {
  std::string value;
  return read_attribute(fd, attribute.name.c_str(), value) == 0 && value == attribute.value;
}

// A file system without inode flags or projects (tmpfs before Linux 6.0,
// FUSE) answers their ioctls so.
bool not_kept_here(int error) { return error == ENOTTY || error == EOPNOTSUPP || error == ENOSYS; }

// The inode flags and project of a regular file, through a descriptor of its
// own (the ioctls take none that is open only as a path). Another program's
// lease on the file (F_SETLEASE) is waited for as a lock is: only an open
// reads the flags, and the open is what the lease's holder is told of so
// that it lets go.
Read read_inode(const Found& found, Look& look, RetryWaits& waits) {
  const std::string path = fd_path(found.file.get());
  UniqueFd file(-1);
  waits.retry([&] {
    file = UniqueFd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid() && errno == EACCES) {
      file = UniqueFd(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    }
    return file.valid() || errno != EWOULDBLOCK;
  });
  if (!file.valid()) {
    return errno == EWOULDBLOCK ? Read::kept_locked : read_failed(errno);
  }
  int flags = 0;
  if (ioctl(file.get(), FS_IOC_GETFLAGS, &flags) == 0) {
    look.inode_flags = static_cast<unsigned>(flags) & given_inode_flags;
  } else if (!not_kept_here(errno)) {
    return read_failed(errno);
  }
  fsxattr attributes{};
  if (ioctl(file.get(), FS_IOC_FSGETXATTR, &attributes) == 0) {
    look.project = attributes.fsx_projid;
    look.xflags = attributes.fsx_xflags & given_xflags;
    look.extent_size = (look.xflags & FS_XFLAG_EXTSIZE) != 0 ? attributes.fsx_extsize : 0;
    look.cow_extent_size = (look.xflags & FS_XFLAG_COWEXTSIZE) != 0 ? attributes.fsx_cowextsize : 0;
  } else if (!not_kept_here(errno)) {
    return read_failed(errno);
  }
  // A folder that passes its project on takes in no file of another (xfs
  // refuses the rename with EXDEV). Of a folder the run may not read, which
  // takes no ioctl, any project but the default may be refused.
  fsxattr folder{};
  if (!found.folder_readable) {
    look.folder_fixes_project = look.project != 0;
  } else if (ioctl(found.folder.get(), FS_IOC_FSGETXATTR, &folder) != 0) {
    look.folder_fixes_project = look.project != 0 && !not_kept_here(errno);
  } else {
    look.folder_fixes_project =
        (folder.fsx_xflags & FS_XFLAG_PROJINHERIT) != 0 && folder.fsx_projid != look.project;
  }
  return Read::whole;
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

ReplaceResult look_at(const Found& found, const Credentials& run, RetryWaits& waits, Look& look,
                      std::vector<Attribute>& attributes) {
  look = Look{};
  look.run = run;
  look.folder = {found.folder_status.st_mode, found.folder_status.st_uid};
  look.folder_group = found.folder_status.st_gid;
  look.folder_write_error =
      faccessat(found.folder.get(), ".", W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
  // statx reads the flag also through a folder open only as a path.
  look.folder_append_only = has_statx_attribute(found.folder.get(), STATX_ATTR_APPEND);
  look.exists = found.file.valid();
  look.open_file = found.open_file;
  if (!look.exists) {
    return {};
  }
  look.mode = found.status.st_mode;
  look.owner = found.status.st_uid;
  look.group = found.status.st_gid;
  look.links = found.status.st_nlink;
  // A bind mount of a file on the same file system has the folder's st_dev:
  // only statx tells.
  look.mount_point = has_statx_attribute(found.file.get(), STATX_ATTR_MOUNT_ROOT);
  const std::string path = fd_path(found.file.get());
  const auto went = [&found] {
    return ReplaceResult{ENOENT, Step::look, found.path(), Outcome::replaced_meanwhile};
  };
  // As open(O_WRONLY) would judge it: the mode bits, the access list, a
  // read-only file system, an immutable file.
  look.file_write_error = faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
  if (gone(look.file_write_error)) {
    return went();
  }
  if (S_ISREG(look.mode)) {
    Read read = read_attributes(path, attributes);
    if (read == Read::whole) {
      read = read_inode(found, look, waits);
    }
    if (read == Read::gone) {
      return went();
    }
    if (read == Read::kept_locked) {
      return {EWOULDBLOCK, Step::lock, found.path(), Outcome::kept_locked};
    }
    look.attributes_readable = read == Read::whole;
  }
  return {};
}

Identity identity_of(const Found& found, const Look& look, std::vector<Attribute> attributes) {
  Identity identity;
  if (found.file.valid()) {
    identity.give_owner = true;
    identity.owner = found.status.st_uid;
    identity.group = found.status.st_gid;
    identity.mode = found.status.st_mode & 07777;
    identity.inode_flags = look.inode_flags;
    identity.xflags = look.xflags;
    identity.extent_size = look.extent_size;
    identity.cow_extent_size = look.cow_extent_size;
    identity.project = look.project;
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
  const int folder = found.folder.get();
  std::string default_list;
  const int error =
      found.folder_readable
          ? read_attribute(folder, default_list_attribute, default_list)
          : read_sized(
                [&](char* buffer, std::size_t size) {
                  return getxattr(fd_path(folder).c_str(), default_list_attribute, buffer, size);
                },
                default_list);
  if (error == 0 && !default_list.empty()) {
    if (const auto inherited = inherit_access_list(default_list, 0666)) {
      identity.mode = inherited->mode;
      identity.access_list = inherited->access_list;
    }
  }
  return identity;
}

bool refused_to_give(int error) {
  switch (error) {
    case EPERM:
    case EACCES:
    case EOPNOTSUPP:  // ENOTSUP on Linux
    case ENOSYS:
    case ENOTTY:
    case EINVAL:  // an owner or group the file system cannot map
    case E2BIG:   // an attribute too large for it
    case ERANGE:
      return true;
    default:
      return false;
  }
}

int give_inode(int fd, const Identity& identity) {
  if (!identity.give_owner) {
    return 0;
  }
  int flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    // A file system without flags, where the old file had none either.
    if (!not_kept_here(errno) || identity.inode_flags != 0) {
      return errno;
    }
  } else if ((static_cast<unsigned>(flags) & given_inode_flags) != identity.inode_flags) {
    // What the new file took from the folder goes; the file system's own stay.
    flags = static_cast<int>((static_cast<unsigned>(flags) & ~given_inode_flags) |
                             identity.inode_flags);
    if (ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) {
      return errno;
    }
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 ||
        (static_cast<unsigned>(flags) & given_inode_flags) != identity.inode_flags) {
      return EPERM;
    }
  }
  fsxattr attributes{};
  if (ioctl(fd, FS_IOC_FSGETXATTR, &attributes) != 0) {
    const bool none_to_give = identity.project == 0 && identity.xflags == 0;
    return not_kept_here(errno) && none_to_give ? 0 : errno;
  }
  // A new file takes its folder's project where the folder passes it on, and
  // may take xfs's flags from it too: those go, the file's own come.
  const auto as_given = [&identity](const fsxattr& now) {
    return now.fsx_projid == identity.project &&
           (now.fsx_xflags & given_xflags) == identity.xflags &&
           ((identity.xflags & FS_XFLAG_EXTSIZE) == 0 || now.fsx_extsize == identity.extent_size) &&
           ((identity.xflags & FS_XFLAG_COWEXTSIZE) == 0 ||
            now.fsx_cowextsize == identity.cow_extent_size);
  };
  if (as_given(attributes)) {
    return 0;
  }
  attributes.fsx_projid = identity.project;
  attributes.fsx_xflags = (attributes.fsx_xflags & ~given_xflags) | identity.xflags;
  attributes.fsx_extsize = identity.extent_size;
  attributes.fsx_cowextsize = identity.cow_extent_size;
  if (ioctl(fd, FS_IOC_FSSETXATTR, &attributes) != 0) {
    return errno;
  }
  return ioctl(fd, FS_IOC_FSGETXATTR, &attributes) == 0 && as_given(attributes) ? 0 : EPERM;
}

int give_the_rest(int fd, const Identity& identity) {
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
  if (fchmod(fd, identity.mode) != 0) {
    return errno;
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

// SPDX-License-Identifier: Apache-2.0
#include "replace/linux/lookup.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "file_in_the_way.h"

namespace {

// Symbolic links followed before giving up, as the kernel counts them.
constexpr int most_links_followed = 40;

int read_setting(const char* path) {
  // Where the setting cannot be read (no /proc), it is taken as on.
  const UniqueFd file(open(path, O_RDONLY | O_CLOEXEC));
  char text[16] = {};
  if (!file.valid() || read(file.get(), text, sizeof text - 1) <= 0) {
    return 1;
  }
  int value = 1;
  return std::sscanf(text, "%d", &value) == 1 ? value : 1;
}

// The kernel's rules apply only in sticky folders, which most are not: the
// settings are read only where one of them could apply.
bool sticky(const struct stat& folder) { return (folder.st_mode & S_ISVTX) != 0; }

int protected_symlinks_for(const struct stat& folder) {
  return sticky(folder) ? read_setting("/proc/sys/fs/protected_symlinks") : 1;
}

bool on_proc(int folder) {
  constexpr long proc_magic = 0x9fa0;
  struct statfs status {};
  return fstatfs(folder, &status) == 0 && status.f_type == proc_magic;
}

int open_folder(int at, const std::string& path, Found& found) {
  found.folder_path = path;
  UniqueFd folder(openat(at, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  found.folder_readable = folder.valid();
  if (!folder.valid() && errno == EACCES) {
    folder = UniqueFd(openat(at, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  if (!folder.valid()) {
    return errno;
  }
  found.folder = std::move(folder);
  return fstat(found.folder.get(), &found.folder_status) == 0 ? 0 : errno;
}

// A link's text, read again where it grew since it was measured.
int read_link(int folder, const std::string& name, off_t measured, std::string& text) {
  std::size_t size = static_cast<std::size_t>(std::max<off_t>(measured, 0)) + 1;
  for (;;) {
    text.assign(size, '\0');
    const ssize_t got = readlinkat(folder, name.c_str(), text.data(), size);
    if (got < 0) {
      return errno;
    }
    if (static_cast<std::size_t>(got) < size) {
      text.resize(static_cast<std::size_t>(got));
      return 0;
    }
    size *= 2;
  }
}

// A path's folder part, named from the folder the path is relative to.
std::string joined(const std::string& folder, const std::string& path) {
  if (path.starts_with('/') || folder == ".") {
    return path;
  }
  return folder.ends_with('/') ? folder + path : folder + '/' + path;
}

// The folder part of a path whose last slash is at `slash`.
std::string folder_part(const std::string& path, std::size_t slash) {
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? std::string(1, '/') : path.substr(0, slash);
}

// The first file on the way down to `folder` where a folder belongs, as it
// stands now.
std::string file_in_the_way(const std::string& folder) {
  return ::file_in_the_way(folder, 0, '/', [](const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
  });
}

}  // namespace

Protections protections_for(const struct stat& folder) {
  Protections protections;
  if (sticky(folder)) {
    protections.regular = read_setting("/proc/sys/fs/protected_regular");
    protections.fifos = read_setting("/proc/sys/fs/protected_fifos");
  }
  return protections;
}

Credentials credentials_of_this_run() {
  Credentials run;
  // The file-system user and group follow the effective ones unless the
  // program changes them, which it never does.
  run.fsuid = geteuid();
  run.fsgid = getegid();
  const int count = getgroups(0, nullptr);
  if (count > 0) {
    run.groups.resize(static_cast<std::size_t>(count));
    run.groups.resize(static_cast<std::size_t>(std::max(0, getgroups(count, run.groups.data()))));
  }
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (syscall(SYS_capget, &header, data) == 0) {
    const auto has = [&data](unsigned capability) {
      return (data[capability / 32].effective & (1U << (capability % 32))) != 0;
    };
    run.may_chown = has(CAP_CHOWN);
    run.may_fowner = has(CAP_FOWNER);
    run.may_fsetid = has(CAP_FSETID);
  }
  return run;
}

std::string Found::path_of(const std::string& entry) const { return joined(folder_path, entry); }

std::string fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

UniqueFd open_found(const Found& found, int flags) {
  if (found.open_file) {
    return UniqueFd(open(fd_path(found.file.get()).c_str(), flags));
  }
  return UniqueFd(openat(found.folder.get(), found.name.c_str(), flags | O_NOFOLLOW));
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool still_found(const Found& found, uid_t fsuid) {
  if (found.open_file) {
    return true;  // an open file keeps what it is; it has no name to change
  }
  Found again;
  if (!find_file(found.host_path, fsuid, again).ok() || again.file.valid() != found.file.valid() ||
      again.name != found.name) {
    return false;
  }
  return found.file.valid() ? same_file(again.status, found.status)
                            : same_file(again.folder_status, found.folder_status);
}

ReplaceResult find_file(const std::string& host_path, uid_t fsuid, Found& found) {
  found.host_path = host_path;
  const std::size_t slash = host_path.rfind('/');
  found.name = host_path.substr(slash + 1);
  const auto failed = [](int error, const std::string& object,
                         Outcome outcome = Outcome::as_it_was) {
    return ReplaceResult{error, Step::look, object, outcome};
  };
  // A folder that could not be opened for want of a folder on its way: the
  // file that stands there is what the look tells.
  const auto folder_failed = [&failed](int error, const std::string& folder) {
    const std::string in_the_way = error == ENOTDIR ? file_in_the_way(folder) : std::string();
    return in_the_way.empty() ? failed(error, folder)
                              : failed(error, in_the_way, Outcome::file_in_the_way);
  };
  if (const int error = open_folder(AT_FDCWD, folder_part(host_path, slash), found)) {
    return folder_failed(error, found.folder_path);
  }
  for (int followed = 0;; ++followed) {
    struct stat status {};
    if (fstatat(found.folder.get(), found.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      // Nothing there, or a dangling link's target: the file is made.
      const int error = errno;
      return error == ENOENT ? ReplaceResult{} : failed(error, found.path());
    }
    if (!S_ISLNK(status.st_mode)) {
      found.file =
          UniqueFd(openat(found.folder.get(), found.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
      if (!found.file.valid() || fstat(found.file.get(), &found.status) != 0) {
        if (const int error = errno; error != ENOENT || followed == most_links_followed) {
          return failed(error, found.path());
        }
        // Gone meanwhile (another run renamed over it, which a file system
        // that works by path, as FUSE ones do, shows for a moment): look again.
        found.file = UniqueFd(-1);
        continue;
      }
      if (!S_ISLNK(found.status.st_mode)) {
        return {};
      }
      found.file = UniqueFd(-1);  // it became a link meanwhile
      continue;
    }
    if (followed == most_links_followed) {
      return failed(ELOOP, found.path());
    }
    const FolderOwnership folder{found.folder_status.st_mode, found.folder_status.st_uid};
    if (!kernel_follows_link(protected_symlinks_for(found.folder_status), status.st_uid, folder,
                             fsuid)) {
      return failed(EACCES, found.path(), Outcome::link_not_followed);
    }
    if (on_proc(found.folder.get())) {
      // The kernel resolves the links of /proc (an open file's, a process's
      // folders) itself, not by their text, which may name no path at all
      // ("pipe:[…]", "… (deleted)").
      found.file = UniqueFd(openat(found.folder.get(), found.name.c_str(), O_PATH | O_CLOEXEC));
      if (!found.file.valid() || fstat(found.file.get(), &found.status) != 0) {
        const int error = errno;
        return failed(error, found.path());
      }
      found.open_file = true;
      return {};
    }
    std::string link;
    if (const int error = read_link(found.folder.get(), found.name, status.st_size, link)) {
      if (error != EINVAL) {
        return failed(error, found.path());
      }
      continue;  // it stopped being a link since it was looked at: look again
    }
    const std::size_t link_slash = link.rfind('/');
    std::string name = link.substr(link_slash == std::string::npos ? 0 : link_slash + 1);
    if (name.empty() || name == "." || name == "..") {
      return failed(EISDIR, found.path_of(link));
    }
    if (link_slash != std::string::npos) {
      Found next_folder;
      const int error = open_folder(found.folder.get(), folder_part(link, link_slash), next_folder);
      next_folder.folder_path = found.path_of(next_folder.folder_path);
      if (error != 0) {
        return folder_failed(error, next_folder.folder_path);
      }
      found.folder = std::move(next_folder.folder);
      found.folder_path = std::move(next_folder.folder_path);
      found.folder_readable = next_folder.folder_readable;
      found.folder_status = next_folder.folder_status;
    }
    found.name = std::move(name);
  }
}

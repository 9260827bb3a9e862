// SPDX-License-Identifier: Apache-2.0
#include "mounts.h"

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace fs = std::filesystem;

std::string enter_private_mount_namespace() {
  if (geteuid() != 0) {
    return "needs root to mount";
  }
  if (unshare(CLONE_NEWNS) != 0) {
    return std::string("cannot make a mount namespace: ") + std::strerror(errno);
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    // EINVAL: / is no mount point, as in a plain chroot.
    const int error = errno;
    return std::string("cannot make the mount namespace private: ") + std::strerror(error) +
           (error == EINVAL ? " (/ is no mount point, as in a plain chroot)" : "");
  }
  return "";
}

void TestMount::unmount() {
  if (!at_.empty()) {
    umount2(at_.c_str(), MNT_DETACH);
    at_.clear();
  }
}

std::string TinyTmpfs::mount(const fs::path& at) {
  if (std::string why = enter_private_mount_namespace(); !why.empty()) {
    return why;
  }
  fs::create_directory(at);
  if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=16k") != 0) {
    return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
  }
  at_ = at.string();
  return "";
}

std::string BindMount::mount(const fs::path& source, const fs::path& at) {
  if (std::string why = enter_private_mount_namespace(); !why.empty()) {
    return why;
  }
  if (::mount(source.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    return std::string("cannot bind a mount: ") + std::strerror(errno);
  }
  at_ = at.string();
  return "";
}

std::string FileSystemMount::mount(const std::string& type, const fs::path& image,
                                   const fs::path& at) {
  if (std::string why = enter_private_mount_namespace(); !why.empty()) {
    return why;
  }
  fs::create_directory(at);
  if (type == "tmpfs") {
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64m") != 0) {
      return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    }
    at_ = at.string();
    return "";
  }
  // The smallest sizes each makes.
  struct Maker {
    const char* type;
    const char* size;
    const char* command;
  } const makers[] = {
      {"ext4", "64M", "mkfs.ext4 -q -F -E nodiscard"},
      {"xfs", "300M", "mkfs.xfs -q -f -K"},
      {"btrfs", "256M", "mkfs.btrfs -q -f -K"},
  };
  const Maker* maker = nullptr;
  for (const Maker& each : makers) {
    maker = type == each.type ? &each : maker;
  }
  if (maker == nullptr) {
    return "no such file system: " + type;
  }
  // Built by appending: GCC 12 warns falsely on a literal + string here.
  const auto quoted = [](const fs::path& path) {
    std::string text(1, '\'');
    text += path.string();
    text += '\'';
    return text;
  };
  std::string make = "truncate -s ";
  make += maker->size;
  make += ' ';
  make += quoted(image);
  make += " && ";
  make += maker->command;
  make += ' ';
  make += quoted(image);
  make += " >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) {
    return std::string("cannot make ") + type + " (" + maker->command + ")";
  }
  std::string mount_it = "mount -o loop -t ";
  mount_it += type;
  mount_it += ' ';
  mount_it += quoted(image);
  mount_it += ' ';
  mount_it += quoted(at);
  mount_it += " 2>/dev/null";
  if (std::system(mount_it.c_str()) != 0) {
    return "cannot mount " + type + " on a loop device";
  }
  at_ = at.string();
  return "";
}

Bindfs::~Bindfs() {
  unmount();
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

std::string Bindfs::mount(const fs::path& backing, const fs::path& at, const std::string& options) {
  if (access("/usr/bin/bindfs", X_OK) != 0) {
    return "bindfs is not installed";
  }
  if (std::string why = enter_private_mount_namespace(); !why.empty()) {
    return why;
  }
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) {
      _exit(1);
    }
    const std::string all = options.empty() ? "allow_other" : "allow_other," + options;
    execl("/usr/bin/bindfs", "bindfs", "-f", "-o", all.c_str(), backing.c_str(), at.c_str(),
          nullptr);
    _exit(127);
  }
  constexpr long fuse_magic = 0x65735546;
  for (int tries = 0; tries < 1000; ++tries) {
    struct statfs status {};
    if (statfs(at.c_str(), &status) == 0 && status.f_type == fuse_magic) {
      at_ = at.string();
      return "";
    }
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return "bindfs could not mount";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "bindfs did not mount within 10 s";
}

// SPDX-License-Identifier: Apache-2.0
#include "mounts.h"

#include <fcntl.h>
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

namespace {

// The argument vector of `words`, for exec.
std::vector<char*> argv_of(std::vector<std::string>& words) {
  // The pointers lead into the strings of `words` themselves, so `words` must outlive the result
  // and stay unchanged until the exec. The closing null pointer is the end mark that execv looks
  // for.
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

// Returns an empty string on success, else the reason, which a test can give when it skips. Each
// call moves the caller into a fresh copy of its current mounts, so earlier mounts stay visible,
// and children started afterwards inherit the new namespace.
std::string enter_private_mount_namespace() {
  if (geteuid() != 0) {
    return "needs root to mount";
  }
  if (unshare(CLONE_NEWNS) != 0) {
    return std::string("cannot make a mount namespace: ") + std::strerror(errno);
  }
  // A new namespace keeps the propagation of the old one: where / is shared, mounts made here
  // would still show up outside. Marking the whole tree private stops that, so it must come before
  // the first mount.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    // EINVAL: / is no mount point, as in a plain chroot.
    const int error = errno;
    return std::string("cannot make the mount namespace private: ") + std::strerror(error) +
           (error == EINVAL ? " (/ is no mount point, as in a plain chroot)" : "");
  }
  return "";
}

void TestMount::unmount() {
  // An empty `at_` means that nothing is mounted, so a second call does nothing. MNT_DETACH takes
  // the mount out of the tree even while a file on it is open.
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
  // Small enough to fill at once: 4096 job arguments of 15 bytes and a space each come to 64 KiB,
  // four times what fits.
  if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=16k") != 0) {
    return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
  }
  // Set only once the mount has succeeded, so that unmount() never touches a folder where nothing
  // was mounted.
  at_ = at.string();
  return "";
}

std::string BindMount::mount(const fs::path& source, const fs::path& at) {
  if (std::string why = enter_private_mount_namespace(); !why.empty()) {
    return why;
  }
  // Unlike the tmpfs mounts, this does not create `at`: it must exist already. Without MS_REC,
  // mounts below `source` are not carried along.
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
  // A tmpfs lives in memory, so `image` goes unused here.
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
    // Keeps the match once found. A type outside the table leaves null and is turned away below,
    // before it can become part of a shell command.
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
  // truncate makes a sparse file, so even the 300M image takes up little disk until it is written
  // to.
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

FuseMount::~FuseMount() {
  // Unmounted first, while the process that serves the mount is still there to answer; then that
  // process is ended and reaped. The check on `pid_` matters, since kill() with -1 would signal
  // every process it may.
  unmount();
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

std::string FuseMount::mount(const std::vector<std::string>& command, const fs::path& at) {
  if (std::string why = enter_private_mount_namespace(); !why.empty()) {
    return why;
  }
  std::vector<std::string> words = command;
  const std::vector<char*> argv = argv_of(words);
  // Taken before the fork, for the child to compare with. If the parent dies before prctl takes
  // effect, no death signal comes; the changed parent id reveals that, and the child leaves by
  // itself.
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) {
      _exit(1);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  constexpr long fuse_magic = 0x65735546;
  for (int tries = 0; tries < 1000; ++tries) {
    struct statfs status {};
    // Until the mount is in place, statfs succeeds too but describes the file system beneath, so
    // the type has to be checked as well.
    if (statfs(at.c_str(), &status) == 0 && status.f_type == fuse_magic) {
      at_ = at.string();
      return "";
    }
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      // The child has been reaped, and its id may be used again by another process: the destructor
      // must not signal it.
      pid_ = -1;
      return command.front() + " could not mount";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The child may still be running here; `pid_` is kept, so the destructor ends it.
  return "timed out after 10 s waiting for " + command.front() + " to mount " + at.string();
}

std::string Bindfs::mount(const fs::path& backing, const fs::path& at, const std::string& options) {
  if (access("/usr/bin/bindfs", X_OK) != 0) {
    return "bindfs is not installed";
  }
  // FUSE by default admits only the user who mounted; allow_other lets other users in. Options
  // "ro" would give "allow_other,ro".
  const std::string all = options.empty() ? "allow_other" : "allow_other," + options;
  // With -f bindfs stays in the foreground as the very child that was forked. Were it to go into
  // the background, the child's exit would be taken for a failed mount.
  return FuseMount::mount({"/usr/bin/bindfs", "-f", "-o", all, backing.string(), at.string()}, at);
}

namespace {

// Runs a command to its end, its stdout on /dev/null; its exit status, or -1.
int run_to_end(const std::vector<std::string>& command) {
  std::vector<std::string> words = command;
  const std::vector<char*> argv = argv_of(words);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0) {
      _exit(126);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) {
    return -1;
  }
  // A command ended by a signal gives -1, like a failed fork, so callers need only compare with 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string Ext2Image::mount(const fs::path& image, const fs::path& at, int kib) {
  if (access("/usr/sbin/mkfs.ext2", X_OK) != 0) {
    return "mkfs.ext2 is missing: install e2fsprogs";
  }
  if (access("/dev/loop-control", F_OK) != 0) {
    return "this kernel has no loop devices (/dev/loop-control)";
  }
  if (std::string why = enter_private_mount_namespace(); !why.empty()) {
    return why;
  }
  fs::create_directory(at);
  // Blocks of 1024 bytes make the block count equal to `kib`, and -m 0 sets none aside for root,
  // so a full disk is full for root too.
  if (run_to_end({"/usr/sbin/mkfs.ext2", "-q", "-F", "-m", "0", "-b", "1024", image.string(),
                  std::to_string(kib)}) != 0) {
    return "mkfs.ext2 failed";
  }
  // The mount command finds and attaches a loop device for the image, which the bare system call
  // would not do.
  if (run_to_end({"/usr/bin/mount", "-t", "ext2", "-o", "loop", image.string(), at.string()}) !=
      0) {
    return "cannot mount ext2 on a loop device";
  }
  at_ = at.string();
  return "";
}

// SPDX-License-Identifier: Apache-2.0
#pragma once

// Linux: file systems a test mounts over folders of its own, in a mount
// namespace of the test process's own, so that they go with the process
// however the test ends.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "no_copy.h"

// Gives this process a private mount namespace of its own; returns why not,
// or "".
std::string enter_private_mount_namespace();

// A mount a test made, detached when this goes, before the test's folder: a
// mount point cannot be removed.
class TestMount : NoCopy {
 public:
  TestMount() = default;
  ~TestMount() { unmount(); }

 protected:
  void unmount();
  std::string at_;  // where it is mounted, once it is
};

// A tmpfs of 16 KiB, for a disk that fills up.
class TinyTmpfs : public TestMount {
 public:
  // Mounts it at `at`, a folder it makes; returns why not, or "".
  std::string mount(const std::filesystem::path& at);
};

// A file or folder bound over another (mount --bind), such as a file over a
// setting of /proc.
class BindMount : public TestMount {
 public:
  // Binds `source` over `at`; returns why not, or "".
  std::string mount(const std::filesystem::path& source, const std::filesystem::path& at);
};

// A file system of its own: a tmpfs, or ext4, xfs or btrfs made on a sparse
// image file and mounted through a loop device that is let go with the mount
// (autoclear), also when the namespace goes with a killed test.
class FileSystemMount : public TestMount {
 public:
  // Mounts one of `type` ("tmpfs", "ext4", "xfs", "btrfs") at `at`, a
  // folder it makes, its image at `image`; returns why not, or "".
  std::string mount(const std::string& type, const std::filesystem::path& image,
                    const std::filesystem::path& at);
};

// A FUSE file system served by a program that runs in the foreground as
// this process's child and dies with it, so that nothing of it outlives the
// test, also when the test is killed.
class FuseMount : public TestMount {
 public:
  ~FuseMount();

  // Starts `command`, whose last argument is `at`, and waits until it has
  // mounted there; returns why not, or "".
  std::string mount(const std::vector<std::string>& command, const std::filesystem::path& at);

 private:
  pid_t pid_ = -1;
};

// A bindfs mount, a FUSE file system without unnamed files (O_TMPFILE).
class Bindfs : public FuseMount {
 public:
  // Mounts `backing` at `at`, with bindfs's `options` (such as
  // "chmod-deny") where given; returns why not, or "".
  std::string mount(const std::filesystem::path& backing, const std::filesystem::path& at,
                    const std::string& options = "");
};

// An ext2 file system (one without fallocate) of `kib` KiB in 1 KiB blocks,
// none kept for root, on a loop device over an image: the loop device
// clears itself once the file system is gone with the mount namespace.
class Ext2Image : public TestMount {
 public:
  // Makes the image at `image` and mounts it at `at`, a folder it makes;
  // returns why not, or "".
  std::string mount(const std::filesystem::path& image, const std::filesystem::path& at, int kib);
};

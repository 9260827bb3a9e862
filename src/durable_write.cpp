// SPDX-License-Identifier: Apache-2.0
#include "durable_write.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        // Interrupted before any byte was taken, so the same bytes are offered again.
        continue;
      }
      return errno;
    }
    // A write may take fewer bytes than asked: after 3 of 10, the next turn offers the other 7.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

int flush_file(int fd) { return fsync(fd) == 0 ? 0 : errno; }

int flush_folder(int folder, int inside) {
  return (folder >= 0 ? fsync(folder) : syncfs(inside)) == 0 ? 0 : errno;
}

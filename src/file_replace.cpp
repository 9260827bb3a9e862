/*
 * Replaces a file by writing the new bytes to a dot-named temporary in the same folder and
 * renaming it over the old name. replace_file picks the name and creates the file, write_durably
 * sends the bytes through write_all, syncs and closes, and the rename runs only if all of that
 * succeeded. Errors travel as errno values, with 0 for success.
 */
#include "file_replace.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "unique_fd.h"

namespace {

std::uint32_t random_number() {
  std::uint32_t number = 0;
  if (getrandom(&number, sizeof number, GRND_NONBLOCK) != sizeof number) {
    number = static_cast<std::uint32_t>(getpid());
  }
  return number;
}

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    // A write may take fewer bytes than asked: 4096 of 10000 leaves 5904 for the next pass.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// Writes, flushes and closes `a`, the open new file.
int write_durably(UniqueFd& a, std::string_view bytes) {
  if (const int error = write_all(a.get(), bytes)) {
    return error;
  }
  if (fsync(a.get()) != 0) {
    return errno;
  }
  return a.close() == 0 ? 0 : errno;
}

}  // namespace

int replace_file(const std::string& host_path, std::string_view bytes) {
  const std::size_t slash = host_path.rfind('/');
  // "a.txt" gives the folder "." and "/a.txt" an empty one, so the "/." added below forms a
  // correct path in both cases.
  const std::string folder = slash == std::string::npos ? "." : host_path.substr(0, slash);
  const std::string name = slash == std::string::npos ? host_path : host_path.substr(slash + 1);

  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x", random_number());
    std::string temporary = folder;
    temporary += "/.";
    temporary += name;
    temporary += suffix;
    // O_EXCL makes a taken name fail with EEXIST, which leads to another suffix.
    UniqueFd a(open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!a.valid()) {
      if (errno == EEXIST) {
        continue;
      }
      return errno;
    }
    int error = write_durably(a, bytes);
    if (error == 0 && rename(temporary.c_str(), host_path.c_str()) != 0) {
      error = errno;
    }
    if (error != 0) {
      unlink(temporary.c_str());
      return error;
    }
    // The folder is not synced: after a crash the name holds the old file or
    // the new one, each complete, which is all a reader relies on.
    return 0;
  }
  return EEXIST;
}

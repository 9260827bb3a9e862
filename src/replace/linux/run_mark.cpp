// SPDX-License-Identifier: Apache-2.0
#include "replace/linux/run_mark.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "unique_fd.h"

namespace {

// The start of a small file of /proc, or nothing where it cannot be read
// (ENOENT in `error`: there is no such file).
std::optional<std::string> read_proc(const std::string& path, int& error) {
  const UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  char text[1024];
  const ssize_t got = file.valid() ? read(file.get(), text, sizeof text) : -1;
  error = got < 0 ? errno : 0;
  return got < 0 ? std::nullopt : std::optional<std::string>(std::string(text, got));
}

// The boot's first 16 hexadecimal digits.
std::string boot() {
  int error = 0;
  const auto id = read_proc("/proc/sys/kernel/random/boot_id", error);
  std::string digits;
  for (const char c : id.value_or("")) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) {
      digits += c;
    }
  }
  return digits.size() >= 16 ? digits.substr(0, 16) : std::string();
}

// The inode of this process's PID namespace, as "pid:[N]" names it.
std::string pid_namespace() {
  char link[64] = {};
  const ssize_t size = readlink("/proc/self/ns/pid", link, sizeof link - 1);
  const std::string_view text(link, size > 0 ? static_cast<std::size_t>(size) : 0);
  const std::size_t open = text.find('[');
  const std::size_t close = text.find(']');
  return open == std::string_view::npos || close == std::string_view::npos || close < open
             ? std::string()
             : std::string(text.substr(open + 1, close - open - 1));
}

// A process's start time, as the 22nd field of its stat file gives it. The
// task's file, which qemu-user leaves as the kernel has it. Nothing where
// the process is not there (`gone`) or cannot be read.
std::optional<std::string> start_time(const std::string& pid, bool& gone) {
  int error = 0;
  const auto stat = read_proc("/proc/" + pid + "/task/" + pid + "/stat", error);
  gone = !stat && error == ENOENT;
  if (!stat) {
    return std::nullopt;
  }
  // The name in parentheses may hold blanks; the fields after it are plain.
  std::size_t at = stat->rfind(')');
  for (int field = 2; field < 22 && at != std::string::npos; ++field) {
    at = stat->find(' ', at + 1);
  }
  if (at == std::string::npos) {
    return std::nullopt;
  }
  const std::size_t end = stat->find(' ', at + 1);
  return stat->substr(at + 1, end == std::string::npos ? end : end - at - 1);
}

}  // namespace

std::string mark_of_this_run() {
  const std::string pid = std::to_string(getpid());
  bool gone = false;
  const auto started = start_time(pid, gone);
  std::string mark = boot();
  const std::string space = pid_namespace();
  if (mark.empty() || space.empty() || !started || started->empty()) {
    return {};
  }
  mark += '-';
  mark += space;
  mark += '-';
  mark += pid;
  mark += '-';
  mark += *started;
  return mark;
}

bool known_gone(std::string_view mark) {
  // boot-space-pid-start
  const std::size_t first = mark.find('-');
  const std::size_t second = mark.find('-', first + 1);
  const std::size_t third = mark.find('-', second + 1);
  if (first == std::string_view::npos || second == std::string_view::npos ||
      third == std::string_view::npos || mark.substr(0, first) != boot() ||
      mark.substr(first + 1, second - first - 1) != pid_namespace()) {
    return false;
  }
  bool gone = false;
  const auto started = start_time(std::string(mark.substr(second + 1, third - second - 1)), gone);
  return gone || (started && *started != mark.substr(third + 1));
}

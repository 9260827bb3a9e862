// SPDX-License-Identifier: Apache-2.0
// A status tool for the tests: notes the signals it was started with ignored
// and those it was started with blocked, as the kernel gave them, each as a
// mask of 16 hexadecimal digits (bit n-1 for signal n, as /proc/PID/status
// shows them) in the files `ignored` and `blocked` beside itself. It asks the
// kernel directly: glibc hides its own two signals (32 and 33), and a
// script's interpreter may set dispositions or masks of its own (gawk ignores
// SIGPIPE, a shell unblocks signals in the commands it starts).
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The kernel's struct sigaction, with room to spare on every architecture.
struct KernelAction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  std::uint64_t mask;
  unsigned long spare[4];
};

bool note(const std::string& path, std::uint64_t mask) {
  char line[32];
  const int size =
      std::snprintf(line, sizeof line, "%016llx\n", static_cast<unsigned long long>(mask));
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    return false;
  }
  const bool written = write(fd, line, static_cast<std::size_t>(size)) == size;
  return close(fd) == 0 && written;
}

}  // namespace

int main(int, char* argv[]) {
  std::uint64_t ignored = 0;
  for (int signal = 1; signal <= 64; ++signal) {
    KernelAction action{};
    if (syscall(SYS_rt_sigaction, signal, nullptr, &action, sizeof action.mask) == 0 &&
        action.handler == SIG_IGN) {
      ignored |= std::uint64_t{1} << (signal - 1);
    }
  }
  std::uint64_t blocked = 0;
  if (syscall(SYS_rt_sigprocmask, SIG_BLOCK, nullptr, &blocked, sizeof blocked) != 0) {
    std::perror("signal_probe: rt_sigprocmask");
    return 1;
  }
  const std::string self = argv[0];
  const std::string folder = self.substr(0, self.rfind('/') + 1);
  if (!note(folder + "ignored", ignored) || !note(folder + "blocked", blocked)) {
    std::fprintf(stderr, "signal_probe: cannot write beside %s: %s\n", argv[0],
                 std::strerror(errno));
    return 1;
  }
  return 0;
}

// SPDX-License-Identifier: Apache-2.0
#include "replace/linux/replace_fixture.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "emulator.h"
#include "replace/temporary_name.h"
#include "unique_fd.h"

namespace fs = std::filesystem;

struct stat status_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status;
}

std::optional<std::string> read_if_there(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::optional<std::string> attribute(const fs::path& path, const char* name) {
  std::string value(65536, '\0');
  const ssize_t size = lgetxattr(path.c_str(), name, value.data(), value.size());
  if (size < 0) {
    return std::nullopt;
  }
  value.resize(static_cast<std::size_t>(size));
  return value;
}

MadeHere what_a_new_file_gets(const fs::path& folder) {
  const fs::path made = folder / "made-here";
  const int fd = open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  EXPECT_GE(fd, 0) << made;
  close(fd);
  MadeHere what{attribute(made, "system.posix_acl_access"), status_of(made).st_mode};
  fs::remove(made);
  return what;
}

namespace {

std::string large_job_word(int run_number) {
  return "run-" + std::to_string(run_number) + "-xxxxxxxx";
}
std::size_t large_job_words(int kib) { return static_cast<std::size_t>(kib) * 1024 / 16; }

}  // namespace

std::vector<std::string> large_job(int run_number, int kib) {
  std::vector<std::string> arguments = {"0"};
  arguments.insert(arguments.end(), large_job_words(kib), large_job_word(run_number));
  return arguments;
}

std::string large_file(int run_number, int kib) {
  std::string line = "Arguments =";
  line += repeated(' ' + large_job_word(run_number), large_job_words(kib));
  return golden_submit_file_with(line);
}

std::string ReplaceOn::mount_xfs(FileSystemMount& mount) const {
  if (std::string why = mount_drive(mount, "xfs"); !why.empty()) {
    return why;
  }
  // qemu-user says ENOSYS (Debian 12's) or ENOTTY (Debian 13's) for it.
  const UniqueFd file(open(submit_file().c_str(), O_RDONLY | O_CLOEXEC));
  fsxattr probe{};
  const int error = ioctl(file.get(), FS_IOC_FSGETXATTR, &probe) == 0 ? 0 : errno;
  return emulated() && (error == ENOSYS || error == ENOTTY)
             ? "qemu-user passes no xfs flag or project calls (FS_IOC_FSGETXATTR) on"
             : "";
}

std::unique_ptr<RunningProgram> Replace::start_held(const std::string& calls, int when,
                                                    std::chrono::milliseconds hold,
                                                    bool& held) const {
  const fs::path log = folder_.path() / ("held-" + std::to_string(when) + "-" + calls);
  fs::remove(log);
  auto running = std::make_unique<RunningProgram>(
      under_strace({"-o", log.string(), "-e", "trace=" + calls, "-e",
                    "inject=" + calls + ":delay_exit=" + std::to_string(hold.count() * 1000) +
                        ":when=" + std::to_string(when)}),
      std::vector<std::string>{"0", "new"}, environment(), RunOptions{});
  // strace writes the call's line, marked, as the hold begins.
  const auto began = std::chrono::steady_clock::now();
  held = false;
  while (!held && std::chrono::steady_clock::now() - began < std::chrono::seconds(20)) {
    held = read_file(log).find("(DELAYED)") != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return running;
}

// Runs killed at random moments while they write a large file, by each
// signal that ends a run: the file is always the old version or the new one,
// whole. Only SIGKILL can leave a name beside it, as it cannot be held off
// between naming the new file and the rename (a few microseconds where the
// new file is written unnamed); the next run removes that name. Rewritten in
// place (the file has a second name), SIGKILL can leave a prefix of the new
// file, never bytes of two versions. With `shorter_every_other`, every odd run
// writes a third as much as the run before it, so that an old tail past the
// new end would show.
void Replace::killed_runs(bool in_place, bool shorter_every_other) {
  // SIGQUIT would dump core by default.
  const rlimit no_core{0, 0};
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &no_core), 0);
  if (in_place) {
    fs::create_hard_link(submit_file(), submit_folder().parent_path() / "second-name");
  }
  const auto kib = [shorter_every_other](int run_number) {
    return shorter_every_other && run_number % 2 == 1 ? 100 : 300;
  };
  const auto version = [&kib](int run_number) { return large_job(run_number, kib(run_number)); };
  // How long an unkilled run takes, so that the kills spread over all of it.
  const auto began = std::chrono::steady_clock::now();
  ASSERT_EQ(run(version(0)).exit_status, 0);
  const auto whole_run = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - began);
  std::string current = read_file(submit_file());
  ASSERT_EQ(current, large_file(0, 300));

  const int signals[] = {SIGKILL, SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  std::mt19937 random(20261224);
  std::uniform_int_distribution<long> instant(0, whole_run.count());
  int replaced = 0;
  int left_by_sigkill = 0;
  int prefixes = 0;
  bool stale = false;  // a name a SIGKILL left is there
  RunOptions killed;
  killed.killed_at_random = true;
  for (int i = 1; i <= 300; ++i) {
    const int signal = signals[i % std::size(signals)];
    const std::vector<std::string> arguments = version(i);
    const auto running = start(arguments, killed);
    std::this_thread::sleep_for(std::chrono::microseconds(instant(random)));
    kill(running->pid(), signal);
    running->wait();

    const std::string now = read_file(submit_file());
    const std::string expected_new = large_file(i, kib(i));
    // A part of the new file that was not there before (a part of an earlier
    // version may also begin the new one).
    const bool prefix = now != current && now != expected_new && expected_new.starts_with(now);
    ASSERT_TRUE(now == current || now == expected_new || (in_place && prefix))
        << "run " << i << ", killed by " << signal << ": a torn file of " << now.size() << " bytes";
    EXPECT_TRUE(!prefix || signal == SIGKILL)
        << "run " << i << ", killed by " << signal << ": a part of the new file";
    replaced += now == expected_new ? 1 : 0;
    prefixes += prefix ? 1 : 0;
    current = now;
    // A name left by SIGKILL stays until a later run gets as far as naming
    // its own file; a run killed before that leaves it there.
    Names names = submit_folder_names();
    const bool left_over = names.size() == 2;
    if (left_over) {
      EXPECT_TRUE(names[0] == ".D_KLA1.submit.jobrunner-new" ||
                  !run_mark_of("D_KLA1.submit", names[0]).empty())
          << "run " << i << ": " << names[0];
      EXPECT_TRUE(signal == SIGKILL || stale) << "run " << i << ": left by signal " << signal;
      left_by_sigkill += stale ? 0 : 1;
      names.erase(names.begin());
    }
    stale = left_over;
    ASSERT_EQ(names, Names{"D_KLA1.submit"}) << "run " << i << ", killed by " << signal;
  }
  // The next complete run removes what a SIGKILL left.
  ASSERT_EQ(run({"0", "new"}).exit_status, 0);
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
  EXPECT_EQ(read_file(submit_file()), new_file());
  std::printf(
      "[ kills ] %d of 300 runs replaced the file before the kill; %d name(s) left by "
      "SIGKILL and removed by a later run; %d prefix(es) of the new file left in place\n",
      replaced, left_by_sigkill, prefixes);
}

// SPDX-License-Identifier: Apache-2.0
// Replacing the submit file keeps what the user set on it: its mode, owner
// and group, the links that lead to it, its other names; and a run killed at
// any moment leaves the old file or the new one, and nothing beside it.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "golden.h"
#include "program_fixture.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

constexpr uid_t nobody = 65534;

mode_t umask_now() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

struct stat status_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status;
}

// The calls of a traced run, one a line, as strace shows them with each
// descriptor's path beside it.
class Trace {
 public:
  explicit Trace(const fs::path& log) {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
      lines_.push_back(line);
    }
  }

  // The first successful call at or after line `from` that `matches`, or npos.
  template <typename Matches>
  std::size_t find(std::size_t from, Matches matches) const {
    for (std::size_t i = from; i < lines_.size(); ++i) {
      if (lines_[i].ends_with("= 0") && matches(lines_[i])) {
        return i;
      }
    }
    return std::string::npos;
  }

  // A call `name` (or its *at form) whose last path names `entry`.
  std::size_t find_call(std::size_t from, std::string_view name, const std::string& entry) const {
    return find(from, [&](const std::string& line) {
      return line.find(name) != std::string::npos &&
             (line.find("/" + entry + '"') != std::string::npos ||
              line.find('"' + entry + '"') != std::string::npos);
    });
  }

  // An fsync or fdatasync of a descriptor open on `folder`.
  std::size_t find_flush(std::size_t from, const fs::path& folder) const {
    std::string on = folder.string();
    on.insert(0, 1, '<');
    on += ">)";
    return find(from, [&](const std::string& line) {
      return (line.find("fsync(") != std::string::npos ||
              line.find("fdatasync(") != std::string::npos) &&
             line.find(on) != std::string::npos;
    });
  }

  // The first call at or after line `from` that holds every one of
  // `parts` and did not fail, or npos.
  std::size_t find_with(std::size_t from, std::initializer_list<std::string> parts) const {
    for (std::size_t i = from; i < lines_.size(); ++i) {
      const std::string& line = lines_[i];
      if (line.find(" = -1 ") == std::string::npos &&
          std::all_of(parts.begin(), parts.end(), [&](const std::string& part) {
            return line.find(part) != std::string::npos;
          })) {
        return i;
      }
    }
    return std::string::npos;
  }

  const std::string& line(std::size_t i) const { return lines_.at(i); }

  std::string text() const {
    std::string all;
    for (const std::string& line : lines_) {
      all += line + '\n';
    }
    return all;
  }

 private:
  std::vector<std::string> lines_;
};

// The job arguments of a run that writes a file of about `kib` KiB, each
// argument a word of 15 bytes that names the run.
std::string large_job_word(int run_number) {
  return "run-" + std::to_string(run_number) + "-xxxxxxxx";
}
std::size_t large_job_words(int kib) { return static_cast<std::size_t>(kib) * 1024 / 16; }
std::vector<std::string> large_job(int run_number, int kib) {
  std::vector<std::string> arguments = {"0"};
  arguments.insert(arguments.end(), large_job_words(kib), large_job_word(run_number));
  return arguments;
}

// The file that run writes.
std::string large_file(int run_number, int kib) {
  std::string line = "Arguments =";
  line += repeated(' ' + large_job_word(run_number), large_job_words(kib));
  return golden_submit_file_with(line);
}

// A bindfs mount, a FUSE file system without unnamed files (O_TMPFILE), over
// the drive C: folder, in a mount namespace of this test process's own.
// bindfs runs in the foreground as this process's child and dies with it, so
// that nothing of it outlives the test, also when the test is killed.
class Bindfs {
 public:
  Bindfs() = default;
  Bindfs(const Bindfs&) = delete;
  Bindfs& operator=(const Bindfs&) = delete;
  ~Bindfs() {
    if (!at_.empty()) {
      umount2(at_.c_str(), MNT_DETACH);
    }
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Mounts `backing` at `at`, with bindfs's `options` (such as
  // "chmod-deny") where given; returns why not, or "".
  std::string mount(const fs::path& backing, const fs::path& at, const std::string& options = "") {
    if (geteuid() != 0) {
      return "needs root to mount bindfs";
    }
    if (access("/usr/bin/bindfs", X_OK) != 0) {
      return "bindfs is not installed";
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

 private:
  pid_t pid_ = -1;
  std::string at_;
};

class Replace : public Program {
 protected:
  void SetUp() override {
    install_marker_tool();
    ASSERT_EQ(run({"0", "in1", "in2"}).exit_status, 0);
  }

  // The file a run with the single job argument "new" writes.
  static std::string new_file() { return golden_submit_file_with("Arguments = new"); }

  // Runs with the job argument "new" and expects it to have written the file.
  void expect_replaced(const ProgramResult& result, const fs::path& file) const {
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(file), new_file());
  }

  // Makes the submit folder and file the user's and the user's group's, for
  // runs as that user.
  bool give_folder_and_file_to(uid_t user) const {
    return chown(submit_folder().c_str(), user, user) == 0 &&
           chown(submit_file().c_str(), user, user) == 0;
  }

  static bool can_trace() { return std::system("strace -o /dev/null true 2>/dev/null") == 0; }

  // A run with the job argument "new" under strace, tracing `calls`.
  Trace traced_run(const std::string& calls) const {
    const fs::path log = folder_.path() / "trace";
    // strace starts jobrunner, under the emulator where there is one.
    // LeakSanitizer cannot work under ptrace; the untraced runs check leaks.
    std::vector<std::string> command = Program::command();
    command.insert(command.begin(),
                   {"/usr/bin/strace", "-f", "-qq", "-y", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e",
                    "signal=none", "-e", "trace=" + calls, "-o", log.string()});
    const ProgramResult result = run_program(command, {"0", "new"}, environment());
    expect_replaced(result, submit_file());
    return Trace(log);
  }

  void expect_private_and_in_order(const char* how_made) const;
  void killed_runs(bool in_place);
  void leftover_at_the_fixed_name_is_removed() const;
};

// Every mode bit, the set-user-ID, set-group-ID and sticky bits included.
constexpr mode_t kept_modes[] = {0600, 0640, 0604, 0660, 0755, 02664, 01644, 04755, 06775};

TEST_F(Replace, ExistingFileKeepsItsMode) {
  for (const mode_t mode : kept_modes) {
    ASSERT_EQ(chmod(submit_file().c_str(), mode), 0);
    const mode_t old_mask = umask(077);
    const ProgramResult result = run({"0", "new"});
    umask(old_mask);
    expect_replaced(result, submit_file());
    EXPECT_EQ(status_of(submit_file()).st_mode & 07777, mode) << std::oct << mode;
  }
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

TEST_F(Replace, NewFileHasTheUmasksPermissions) {
  fs::remove(submit_file());
  const mode_t old_mask = umask(027);
  const ProgramResult result = run({"0", "new"});
  umask(old_mask);
  expect_replaced(result, submit_file());
  EXPECT_EQ(status_of(submit_file()).st_mode & 07777, 0640U);
}

// A process without CAP_FSETID loses set-user-ID and set-group-ID on each
// write: the owner of the file, running as itself, still keeps every bit.
TEST_F(Replace, UserKeepsEveryModeBitOfTheirFile) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to run as nobody";
  }
  ASSERT_TRUE(give_folder_and_file_to(nobody));
  for (const mode_t mode : kept_modes) {
    ASSERT_EQ(chmod(submit_file().c_str(), mode), 0);
    const ino_t before = status_of(submit_file()).st_ino;
    expect_replaced(run_as(nobody, {"0", "new"}), submit_file());
    const struct stat after = status_of(submit_file());
    EXPECT_EQ(after.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_NE(after.st_ino, before) << std::oct << mode << ": replaced by a new file";
  }
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

// A file its user may not write is left as it is, as the shell's `>` would
// leave it, though the folder would let a new file take its place; root
// writes it, as `>` does, and it keeps its mode.
TEST_F(Replace, FileTheRunMayNotWriteIsKept) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to run as nobody";
  }
  ASSERT_TRUE(give_folder_and_file_to(nobody));
  for (const mode_t mode : {0444, 0400, 0555}) {
    SCOPED_TRACE(std::to_string(mode));
    ASSERT_EQ(chmod(submit_file().c_str(), mode), 0);
    const std::string earlier = read_file(submit_file());
    const ProgramResult refused = run_as(nobody, {"0", "new"});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.err, "jobrunner: cannot write " + submit_file().string() + ": " +
                               std::strerror(EACCES) + "\n");
    EXPECT_EQ(read_file(submit_file()), earlier);
    expect_replaced(run({"0", "new"}), submit_file());
    EXPECT_EQ(status_of(submit_file()).st_mode & 07777, mode);
    EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
  }
}

// On a file system mounted read-only the run says so, whether the file is
// there or not yet.
TEST_F(Replace, ReadOnlyFileSystemIsNamed) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to mount";
  }
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    GTEST_SKIP() << "cannot make a private mount namespace: " << std::strerror(errno);
  }
  const std::string folder = drive().string();
  for (const bool there : {true, false}) {
    SCOPED_TRACE(there ? "the file there" : "no file yet");
    if (!there) {
      fs::remove(submit_file());
    }
    ASSERT_EQ(mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr), 0);
    ASSERT_EQ(mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    const ProgramResult result = run({"0", "new"});
    umount2(folder.c_str(), MNT_DETACH);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "jobrunner: cannot write " + submit_file().string() + ": " +
                              std::strerror(EROFS) + "\n");
    EXPECT_EQ(fs::exists(submit_file()), there);
  }
}

// Owner and group are each kept on their own, whichever of them differs from
// the run's.
TEST_F(Replace, RootKeepsTheFilesOwnerAndGroup) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root may give a file to another user";
  }
  constexpr gid_t nogroup = 65534;
  const std::pair<uid_t, gid_t> owners[] = {{0, nogroup}, {nobody, 0}, {nobody, nogroup}};
  for (const auto& [owner, group] : owners) {
    ASSERT_EQ(chown(submit_file().c_str(), owner, group), 0);
    ASSERT_EQ(chmod(submit_file().c_str(), 0600), 0);
    const ino_t before = status_of(submit_file()).st_ino;
    expect_replaced(run({"0", "new"}), submit_file());
    const struct stat after = status_of(submit_file());
    EXPECT_EQ(after.st_uid, owner) << owner << ":" << group;
    EXPECT_EQ(after.st_gid, group) << owner << ":" << group;
    EXPECT_EQ(after.st_mode & 07777, 0600U);
    EXPECT_NE(after.st_ino, before) << "replaced by a new file, atomically";
  }
}

// Set-group-ID for a group the run is not in cannot be given to a new file:
// the file is rewritten in place, and keeps the bit as far as the kernel lets
// a write by that user keep it (since Linux 6.2, not at all).
TEST_F(Replace, SetGroupIdForAGroupTheUserIsNotInMeansInPlace) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to run as nobody";
  }
  // The folder is set-group-ID root, so a new file would get the group.
  ASSERT_EQ(chown(submit_folder().c_str(), nobody, 0), 0);
  ASSERT_EQ(chmod(submit_folder().c_str(), 02775), 0);
  ASSERT_EQ(chown(submit_file().c_str(), nobody, 0), 0);
  ASSERT_EQ(chmod(submit_file().c_str(), 02664), 0);
  const ino_t before = status_of(submit_file()).st_ino;
  expect_replaced(run_as(nobody, {"0", "new"}), submit_file());
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
  // What the kernel leaves of the mode when nobody writes such a file.
  const fs::path probe = submit_folder() / "probe";
  write_file(probe, "x");
  ASSERT_EQ(chown(probe.c_str(), nobody, 0), 0);
  ASSERT_EQ(chmod(probe.c_str(), 02664), 0);
  RunOptions as_nobody;
  as_nobody.user = nobody;
  ASSERT_EQ(run_program({"/bin/sh"}, {"-c", "printf y >> \"$0\"", probe.string()}, environment(),
                        as_nobody)
                .exit_status,
            0);
  const mode_t written_mode = status_of(probe).st_mode & 07777;
  fs::remove(probe);

  const struct stat after = status_of(submit_file());
  EXPECT_EQ(after.st_mode & 07777, written_mode) << std::oct << after.st_mode;
  EXPECT_EQ(after.st_gid, 0U);
  EXPECT_EQ(after.st_ino, before);
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

TEST_F(Replace, SymbolicLinksAreFollowedAndStay) {
  const fs::path elsewhere = folder_.path() / "elsewhere";
  fs::create_directories(elsewhere / "deeper");
  struct Case {
    const char* what;
    std::vector<std::pair<fs::path, fs::path>> links;  // link, and what it holds
    fs::path file;                                     // the file they lead to
  };
  const Case cases[] = {
      {"absolute link", {{submit_file(), elsewhere / "real.submit"}}, elsewhere / "real.submit"},
      {"chain of relative links",
       {{submit_file(), "../../../../elsewhere/hop"}, {elsewhere / "hop", "deeper/real.submit"}},
       elsewhere / "deeper/real.submit"},
      {"dangling link",
       {{submit_file(), elsewhere / "not-yet.submit"}},
       elsewhere / "not-yet.submit"},
  };
  for (const Case& c : cases) {
    fs::remove(submit_file());
    for (const auto& [link, target] : c.links) {
      fs::remove(link);
      fs::create_symlink(target, link);
    }
    const bool existed = c.file.filename() != "not-yet.submit";
    if (existed) {
      write_file(c.file, "the old file");
      ASSERT_EQ(chmod(c.file.c_str(), 0600), 0);
    }
    expect_replaced(run({"0", "new"}), c.file);
    for (const auto& [link, target] : c.links) {
      EXPECT_TRUE(fs::is_symlink(link)) << c.what << ": " << link;
      EXPECT_EQ(fs::read_symlink(link), target) << c.what;
    }
    EXPECT_EQ(status_of(c.file).st_mode & 07777, existed ? 0600U : 0666U & ~umask_now()) << c.what;
    EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"}) << c.what;
  }
}

// Links of /proc (an open file's /proc/self/fd/N, and /dev/stdout, which
// leads there) are resolved by the kernel itself, not by their text: the run
// writes to the open file they name, as the shell's `>` would, be it a pipe
// or a file that has no name any more.
TEST_F(Replace, LinksToAnOpenFileWriteToThatFile) {
  const fs::path gone = folder_.path() / "gone";
  fs::create_directory(gone);
  struct Case {
    const char* link;
    const char* shell;  // runs the program ("$@") with the file the link names open
  } const cases[] = {
      {"/dev/stdout", R"({ "$@" 0 new; echo "exit $?" >&2; } | cat)"},
      {"/proc/self/fd/1", R"({ "$@" 0 new; echo "exit $?" >&2; } | cat)"},
      {"/dev/fd/4", R"(exec 4>"$f"; rm "$f"; "$@" 0 new; echo "exit $?" >&2; cat /proc/$$/fd/4)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.link) + " from " + c.shell);
    fs::remove(submit_file());
    fs::create_symlink(c.link, submit_file());
    // The file to open first ($f), then the program's command.
    std::vector<std::string> shell = {"-c", std::string("f=$1; shift; ") + c.shell, "sh",
                                      (gone / "stdout").string()};
    const std::vector<std::string> jobrunner = command();
    shell.insert(shell.end(), jobrunner.begin(), jobrunner.end());
    const ProgramResult result = run_program({"/bin/sh"}, shell, environment());
    EXPECT_EQ(result.err, "exit 0\n");
    EXPECT_NE(result.out.find(new_file()), std::string::npos) << result.out;
    EXPECT_EQ(fs::read_symlink(submit_file()), c.link);
    EXPECT_TRUE(fs::is_empty(gone)) << "a file was made from the link's text";
    fs::remove_all(gone / "stdout (deleted)");
  }
}

// A file to be rewritten in place that another program swaps for a FIFO
// after the run looked at it (held up there by strace) must not hang the
// run, which would wait for ever for a reader: the run looks again, and
// reports the FIFO without a reader as it would have from the start. The
// hold-up is shorter than the replacement's bound, which counts it.
TEST_F(Replace, FileSwappedForAFifoBeforeItsRewriteDoesNotHangTheRun) {
  if (!can_trace()) {
    GTEST_SKIP() << "strace is missing or may not trace here";
  }
  fs::create_hard_link(submit_file(), folder_.path() / "second-name");
  // The look reads the file's attributes once, then the rewrite opens it.
  // strace starts jobrunner, under the emulator where there is one.
  std::vector<std::string> command = Program::command();
  command.insert(command.begin(),
                 {"/usr/bin/timeout", "30", "/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-E",
                  "ASAN_OPTIONS=detect_leaks=0", "-e", "trace=listxattr", "-e",
                  "inject=listxattr:delay_exit=1500000:when=1"});
  RunningProgram running(command, {"0", "new"}, environment(), RunOptions{});
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  fs::remove(submit_file());
  ASSERT_EQ(mkfifo(submit_file().c_str(), 0644), 0);
  const ProgramResult result = running.wait();
  EXPECT_EQ(result.exit_status, 1) << "124: the run hung on the FIFO";
  EXPECT_EQ(result.err, "jobrunner: cannot write " + submit_file().string() + ": " +
                            std::strerror(ENXIO) + "\n");
  EXPECT_TRUE(fs::is_fifo(submit_file()));
}

// A write by a process without CAP_FSETID clears set-user-ID, and
// set-group-ID where the group may execute the file: rewritten in place by
// its owner, the file gets them back, as the owner may set them.
TEST_F(Replace, OwnersFileRewrittenInPlaceKeepsItsSetIdBits) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to run as nobody";
  }
  fs::create_hard_link(submit_file(), folder_.path() / "second-name");
  ASSERT_TRUE(give_folder_and_file_to(nobody));
  for (const mode_t mode : {04755, 04644, 02775, 02664, 06775, 01755}) {
    ASSERT_EQ(chmod(submit_file().c_str(), mode), 0);
    const ino_t before = status_of(submit_file()).st_ino;
    expect_replaced(run_as(nobody, {"0", "new"}), submit_file());
    const struct stat after = status_of(submit_file());
    EXPECT_EQ(after.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(after.st_ino, before) << "rewritten in place";
  }
}

// The value of an extended attribute, or nullopt where there is none.
std::optional<std::string> attribute(const fs::path& path, const char* name) {
  std::string value(65536, '\0');
  const ssize_t size = lgetxattr(path.c_str(), name, value.data(), value.size());
  if (size < 0) {
    return std::nullopt;
  }
  value.resize(static_cast<std::size_t>(size));
  return value;
}

TEST_F(Replace, FileWithAnAccessListKeepsItExactly) {
  const std::string setfacl =
      "setfacl -m u:" + std::to_string(nobody) + ":r '" + submit_file().string() + "' 2>/dev/null";
  if (std::system(setfacl.c_str()) != 0) {
    GTEST_SKIP() << "setfacl is missing, or the file system has no access lists";
  }
  const auto list = attribute(submit_file(), "system.posix_acl_access");
  ASSERT_TRUE(list.has_value());
  const mode_t mode = status_of(submit_file()).st_mode;
  expect_replaced(run({"0", "new"}), submit_file());
  EXPECT_EQ(attribute(submit_file(), "system.posix_acl_access"), list);
  EXPECT_EQ(status_of(submit_file()).st_mode, mode);
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

// A default access list on the folder is not given to a file that had no
// list of its own; a file that did not exist gets what the kernel gives a
// new file there.
TEST_F(Replace, FolderDefaultAccessListGoesOnlyToANewFile) {
  const std::string setfacl = "setfacl -d -m u:" + std::to_string(nobody) + ":rw '" +
                              submit_folder().string() + "' 2>/dev/null";
  if (std::system(setfacl.c_str()) != 0) {
    GTEST_SKIP() << "setfacl is missing, or the file system has no access lists";
  }
  ASSERT_EQ(chmod(submit_file().c_str(), 0660), 0);
  expect_replaced(run({"0", "new"}), submit_file());
  EXPECT_EQ(attribute(submit_file(), "system.posix_acl_access"), std::nullopt);
  EXPECT_EQ(status_of(submit_file()).st_mode & 07777, 0660U);

  // What a file made there by a program that creates it 0666 gets.
  const fs::path made = submit_folder() / "made-here";
  const int fd = open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  ASSERT_GE(fd, 0);
  close(fd);
  const auto inherited = attribute(made, "system.posix_acl_access");
  ASSERT_TRUE(inherited.has_value());
  const mode_t inherited_mode = status_of(made).st_mode;
  fs::remove(made);
  fs::remove(submit_file());
  expect_replaced(run({"0", "new"}), submit_file());
  EXPECT_EQ(attribute(submit_file(), "system.posix_acl_access"), inherited);
  EXPECT_EQ(status_of(submit_file()).st_mode, inherited_mode);
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

// A file that did not exist gets the folder's default access list as the
// kernel gives it, also where the run may write the folder but not read it.
TEST_F(Replace, NewFileGetsTheFolderDefaultAccessListAlsoInAFolderThatMayNotBeRead) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to run as nobody";
  }
  const std::string setfacl = "setfacl -d -m u::rw,g::rw,o::r,u:" + std::to_string(nobody + 1) +
                              ":rw '" + submit_folder().string() + "' 2>/dev/null";
  if (std::system(setfacl.c_str()) != 0) {
    GTEST_SKIP() << "setfacl is missing, or the file system has no access lists";
  }
  ASSERT_EQ(chown(submit_folder().c_str(), nobody, nobody), 0);
  for (const mode_t folder_mode : {0755, 0333}) {
    ASSERT_EQ(chmod(submit_folder().c_str(), folder_mode), 0);
    fs::remove(submit_file());
    // What a file made there by a program that creates it 0666 gets.
    const fs::path made = submit_folder() / "made-here";
    const int fd = open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    close(fd);
    const auto inherited = attribute(made, "system.posix_acl_access");
    ASSERT_TRUE(inherited.has_value());
    const mode_t inherited_mode = status_of(made).st_mode;
    fs::remove(made);
    expect_replaced(run_as(nobody, {"0", "new"}), submit_file());
    EXPECT_EQ(attribute(submit_file(), "system.posix_acl_access"), inherited)
        << "folder " << std::oct << folder_mode;
    EXPECT_EQ(status_of(submit_file()).st_mode, inherited_mode)
        << "folder " << std::oct << folder_mode;
    EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
  }
  ASSERT_EQ(chmod(submit_folder().c_str(), 0755), 0);
}

// A submit folder made in a folder the run may write but not read: the new
// entry is flushed all the same, and the file is written.
TEST_F(Replace, FolderIsMadeInAFolderThatMayNotBeRead) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to run as nobody";
  }
  fs::remove_all(submit_folder());
  const fs::path parent = submit_folder().parent_path();
  ASSERT_EQ(chown(parent.c_str(), nobody, nobody), 0);
  ASSERT_EQ(chmod(parent.c_str(), 0333), 0);
  const ProgramResult result = run_as(nobody, {"0", "new"});
  ASSERT_EQ(chmod(parent.c_str(), 0755), 0);
  expect_replaced(result, submit_file());
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

TEST_F(Replace, ExtendedAttributesAreKept) {
  const std::string comment = "the user's own note";
  if (lsetxattr(submit_file().c_str(), "user.comment", comment.data(), comment.size(), 0) != 0) {
    GTEST_SKIP() << "the file system has no user attributes";
  }
  const std::string empty;
  ASSERT_EQ(lsetxattr(submit_file().c_str(), "user.empty", empty.data(), 0, 0), 0);
  const ino_t before = status_of(submit_file()).st_ino;
  expect_replaced(run({"0", "new"}), submit_file());
  EXPECT_EQ(attribute(submit_file(), "user.comment"), comment);
  EXPECT_EQ(attribute(submit_file(), "user.empty"), empty);
  EXPECT_NE(status_of(submit_file()).st_ino, before) << "replaced by a new file, atomically";
}

// What makes a run rewrite the file in place rather than replace it; the
// file keeps its inode and nothing is left beside it.
class InPlace;
struct InPlaceCase {
  const char* name;  // what the case is called in the test's name
  // Makes the file one that a run rewrites in place; returns why it cannot
  // here, or "".
  std::string (*make)(InPlace&);
  bool as_nobody;  // the run is nobody's (else root's or the test user's)
  // What else the case checks afterwards, or null.
  void (*check)(InPlace&);
};

void PrintTo(const InPlaceCase& c, std::ostream* out) { *out << c.name; }

class InPlace : public Replace, public testing::WithParamInterface<InPlaceCase> {
 public:
  // The file has another name, which must show the new bytes too.
  static std::string other_name(InPlace& t) {
    fs::create_hard_link(t.submit_file(), t.second_name());
    return "";
  }
  static void other_name_check(InPlace& t) {
    EXPECT_EQ(read_file(t.second_name()), new_file());
    EXPECT_EQ(fs::hard_link_count(t.submit_file()), 2U);
  }

  // The file is writable, its folder is not. As root, the folder stays
  // root's and the file becomes nobody's; else the folder is made read-only.
  static std::string folder_not_writable(InPlace& t) {
    if (geteuid() == 0) {
      EXPECT_EQ(chown(t.submit_file().c_str(), nobody, nobody), 0);
    } else {
      fs::permissions(t.submit_folder(), fs::perms::owner_read | fs::perms::owner_exec);
    }
    return "";
  }

  // Root's file, writable by all, in a folder nobody may write too: nobody
  // cannot give a new file root as its owner.
  static std::string owner_not_given(InPlace& t) {
    if (geteuid() != 0) {
      return "needs a file of another user's that this user may write";
    }
    EXPECT_EQ(chmod(t.submit_file().c_str(), 0666), 0);
    EXPECT_EQ(chmod(t.submit_folder().c_str(), 0777), 0);
    return "";
  }
  static void owner_not_given_check(InPlace& t) {
    const struct stat after = status_of(t.submit_file());
    EXPECT_EQ(after.st_uid, 0U);
    EXPECT_EQ(after.st_mode & 07777, 0666U);
  }

  // An attribute that a new file would refuse from this user (file
  // capabilities need CAP_SETFCAP): the file is rewritten in place rather
  // than replaced without it. The write itself drops the capabilities, as
  // any write by that user does.
  static std::string attribute_refused(InPlace& t) {
    if (geteuid() != 0) {
      return "needs root to set file capabilities and run as nobody";
    }
    EXPECT_EQ(chown(t.submit_folder().c_str(), nobody, nobody), 0);
    EXPECT_EQ(chown(t.submit_file().c_str(), nobody, nobody), 0);
    // Revision 2, no flags; CAP_NET_RAW permitted.
    const std::uint32_t capabilities[] = {0x02000000, 1U << 13, 0, 0, 0};
    if (setxattr(t.submit_file().c_str(), "security.capability", capabilities, sizeof capabilities,
                 0) != 0) {
      return "the file system takes no file capabilities";
    }
    return "";
  }

 private:
  fs::path second_name() const { return folder_.path() / "second-name"; }
};

TEST_P(InPlace, FileIsRewrittenInPlace) {
  const InPlaceCase& c = GetParam();
  if (const std::string why = c.make(*this); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const ino_t before = status_of(submit_file()).st_ino;
  const bool as_nobody = c.as_nobody && geteuid() == 0;
  expect_replaced(as_nobody ? run_as(nobody, {"0", "new"}) : run({"0", "new"}), submit_file());
  EXPECT_EQ(status_of(submit_file()).st_ino, before);
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
  if (c.check != nullptr) {
    c.check(*this);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Replace, InPlace,
    testing::Values(InPlaceCase{"FileWithOtherNamesIsRewrittenInPlace", &InPlace::other_name, false,
                                &InPlace::other_name_check},
                    InPlaceCase{"WritableFileInAFolderThatIsNotIsRewrittenInPlace",
                                &InPlace::folder_not_writable, true, nullptr},
                    InPlaceCase{"OwnerThatCannotBeGivenMeansInPlace", &InPlace::owner_not_given,
                                true, &InPlace::owner_not_given_check},
                    InPlaceCase{"AttributeANewFileWouldRefuseMeansInPlace",
                                &InPlace::attribute_refused, true, nullptr}),
    [](const testing::TestParamInfo<InPlaceCase>& info) { return std::string(info.param.name); });

// Condor pools on Enterprise Linux run SELinux: the file keeps its label.
TEST_F(Replace, SelinuxLabelIsKept) {
  if (!attribute(submit_file(), "security.selinux").has_value()) {
    GTEST_SKIP() << "no SELinux labels on this system";
  }
  const std::string label = "system_u:object_r:user_tmp_t:s0";
  if (lsetxattr(submit_file().c_str(), "security.selinux", label.c_str(), label.size() + 1, 0) !=
      0) {
    GTEST_SKIP() << "this process may not relabel the file";
  }
  const auto labelled = attribute(submit_file(), "security.selinux");
  expect_replaced(run({"0", "new"}), submit_file());
  EXPECT_EQ(attribute(submit_file(), "security.selinux"), labelled);
}

// A FIFO at the file's place is written as it is; a reader that is slow to
// read gets every byte, also beyond what the pipe holds at once.
TEST_F(Replace, FifoWithASlowReaderGetsEveryByte) {
  fs::remove(submit_file());
  ASSERT_EQ(mkfifo(submit_file().c_str(), 0600), 0);
  const int reader = open(submit_file().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(fcntl(reader, F_SETFL, 0), 0);
  const std::vector<std::string> arguments = large_job(1, 256);
  const auto running = start(arguments);
  // The pipe fills, and the program waits for the reader.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::string got;
  char buffer[4096];
  for (ssize_t size; (size = read(reader, buffer, sizeof buffer)) != 0;) {
    if (size < 0) {
      ASSERT_EQ(errno, EINTR);
      continue;
    }
    got.append(buffer, static_cast<std::size_t>(size));
  }
  close(reader);
  const ProgramResult result = running->wait();
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(got.size(), large_file(1, 256).size());
  EXPECT_TRUE(got == large_file(1, 256));
  EXPECT_TRUE(fs::is_fifo(submit_file()));
}

// A run that says the file was written has made it durable: after the rename
// its folder is flushed, and every folder the run made is flushed into its
// parent, as a machine that loses power right after the run needs.
TEST_F(Replace, RenameAndNewFoldersAreFlushedBeforeTheRunEnds) {
  if (!can_trace()) {
    GTEST_SKIP() << "strace is missing or may not trace here";
  }
  const auto traced_run = [&] {
    return this->traced_run("mkdir,mkdirat,rename,renameat,renameat2,fsync,fdatasync");
  };
  const fs::path folder = fs::canonical(submit_folder());
  const Trace again = traced_run();
  const std::size_t renamed = again.find_call(0, "rename", "D_KLA1.submit");
  ASSERT_NE(renamed, std::string::npos) << again.text();
  EXPECT_NE(again.find_flush(renamed + 1, folder), std::string::npos) << again.text();

  // The first run on a new drive C: makes the three folders.
  fs::remove_all(drive() / "jorvu");
  const Trace first = traced_run();
  std::size_t at = 0;
  const fs::path made_folders[] = {folder.parent_path().parent_path(), folder.parent_path(),
                                   folder};
  for (const fs::path& made : made_folders) {
    const std::size_t mkdir = first.find_call(at, "mkdir", made.filename());
    ASSERT_NE(mkdir, std::string::npos) << made << "\n" << first.text();
    at = first.find_flush(mkdir + 1, made.parent_path());
    ASSERT_NE(at, std::string::npos) << made.parent_path() << " not flushed\n" << first.text();
  }
  const std::size_t first_rename = first.find_call(at, "rename", "D_KLA1.submit");
  ASSERT_NE(first_rename, std::string::npos) << first.text();
  EXPECT_NE(first.find_flush(first_rename + 1, folder), std::string::npos) << first.text();
}

// The new file is private from the moment it is made, and gets what the old
// one has in this order: owner (a change of owner clears set-ID bits), bytes
// (a write may clear them too), mode, access list, attributes; then it is
// flushed, takes the old one's place, and the folder is flushed.
void Replace::expect_private_and_in_order(const char* how_made) const {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to give the file to nobody";
  }
  if (!can_trace()) {
    GTEST_SKIP() << "strace is missing or may not trace here";
  }
  ASSERT_EQ(chown(submit_file().c_str(), nobody, nobody), 0);
  ASSERT_EQ(chmod(submit_file().c_str(), 04750), 0);
  const std::string setfacl =
      "setfacl -m u:" + std::to_string(nobody) + ":r '" + submit_file().string() + "' 2>/dev/null";
  if (std::system(setfacl.c_str()) != 0) {
    GTEST_SKIP() << "setfacl is missing, or the file system has no access lists";
  }
  const std::string comment = "kept";
  ASSERT_EQ(setxattr(submit_file().c_str(), "user.comment", comment.data(), comment.size(), 0), 0);
  const Trace trace =
      traced_run("openat,fchown,write,fchmod,fsetxattr,fsync,linkat,rename,renameat,renameat2");

  const std::size_t made = trace.find_with(0, {"openat(", how_made, "O_WRONLY"});
  ASSERT_NE(made, std::string::npos) << trace.text();
  EXPECT_NE(trace.line(made).find(", 0600) = "), std::string::npos) << trace.line(made);
  const std::string& opened = trace.line(made);
  const std::string fd = opened.substr(opened.rfind(" = ") + 3);
  const std::string on = "(" + fd.substr(0, fd.find('<')) + "<";
  std::size_t at = made;
  const std::initializer_list<std::string> steps[] = {
      {"fchown", on, std::to_string(nobody)},
      {"write", on, "universe = vanilla"},
      {"fchmod", on, "04750"},
      {"fsetxattr", on, "system.posix_acl_access"},
      {"fsetxattr", on, "user.comment"},
      {"fsync", on},
      {"rename", "\"D_KLA1.submit\""},
      {"fsync", "B_RIWA>)"},
  };
  for (const auto& step : steps) {
    const std::size_t next = trace.find_with(at + 1, step);
    ASSERT_NE(next, std::string::npos)
        << "no " << *step.begin() << " after line " << at + 1 << ": " << trace.line(at) << "\n"
        << trace.text();
    at = next;
  }
  const struct stat after = status_of(submit_file());
  EXPECT_EQ(after.st_mode & 07777, 04750U) << std::oct << after.st_mode;
  EXPECT_EQ(after.st_uid, nobody);
  EXPECT_EQ(attribute(submit_file(), "user.comment"), comment);
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

TEST_F(Replace, NewFileIsPrivateAndGetsWhatTheOldOneHasInOrder) {
  expect_private_and_in_order("O_TMPFILE");
}

// The fixed temporary name, as a run killed by SIGKILL leaves it: full size,
// the user's own. The next run removes it.
void Replace::leftover_at_the_fixed_name_is_removed() const {
  const fs::path leftover = submit_folder() / ".D_KLA1.submit.jobrunner-new";
  write_file(leftover, large_file(1, 64));
  ASSERT_EQ(chmod(leftover.c_str(), 0600), 0);
  expect_replaced(run({"0", "new"}), submit_file());
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

TEST_F(Replace, LeftoverAtTheFixedNameIsRemoved) { leftover_at_the_fixed_name_is_removed(); }

// Something at the fixed temporary name that no run of ours left is not
// removed, and does not stop the run: the new file takes a random name.
TEST_F(Replace, FixedTemporaryNameTakenByAnotherThingDoesNotBlockRuns) {
  const fs::path fixed = submit_folder() / ".D_KLA1.submit.jobrunner-new";
  struct Case {
    const char* what;
    bool as_nobody;  // the run; else root or the test's user
    void (*make)(const fs::path&);
  } const cases[] = {
      {"a folder", false, [](const fs::path& p) { fs::create_directory(p); }},
      {"a symbolic link", false, [](const fs::path& p) { fs::create_symlink("elsewhere", p); }},
      {"root's file in a sticky folder, for nobody's run", true,
       [](const fs::path& p) { write_file(p, "root's own"); }},
  };
  for (const Case& c : cases) {
    if (c.as_nobody && geteuid() != 0) {
      continue;
    }
    fs::remove_all(fixed);
    c.make(fixed);
    if (c.as_nobody) {
      ASSERT_EQ(chmod(submit_folder().c_str(), 01777), 0);
      ASSERT_EQ(chown(submit_file().c_str(), nobody, nobody), 0);
    }
    const ProgramResult result = c.as_nobody ? run_as(nobody, {"0", "new"}) : run({"0", "new"});
    expect_replaced(result, submit_file());
    EXPECT_TRUE(fs::exists(fs::symlink_status(fixed))) << c.what << ": not ours to remove";
    Names names = submit_folder_names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Names{".D_KLA1.submit.jobrunner-new", "D_KLA1.submit"})) << c.what;
  }
}

// A folder made append-only (chattr +a) for as long as this lives.
class AppendOnly {
 public:
  explicit AppendOnly(const fs::path& folder) : quoted_(folder.string()) {
    quoted_.insert(0, 1, '\'');
    quoted_ += '\'';
    set_ = change("+a");
  }
  AppendOnly(const AppendOnly&) = delete;
  AppendOnly& operator=(const AppendOnly&) = delete;
  ~AppendOnly() {
    if (set_) {
      change("-a");
    }
  }
  bool set() const { return set_; }
  bool change(const std::string& flag) const {
    return std::system(("chattr " + flag + " " + quoted_ + " 2>/dev/null").c_str()) == 0;
  }

 private:
  std::string quoted_;
  bool set_ = false;
};

// In a folder whose entries cannot be removed or renamed (chattr +a), the
// file is rewritten in place, or made where it did not exist, and no name is
// left beside it for a later run to trip over.
TEST_F(Replace, AppendOnlyFolderIsWrittenInPlaceAndLeftClean) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root for chattr +a";
  }
  const AppendOnly append_only(submit_folder());
  if (!append_only.set()) {
    GTEST_SKIP() << "chattr is missing, or the file system has no append-only folders";
  }
  const ino_t before = status_of(submit_file()).st_ino;
  for (int run_number = 0; run_number < 2; ++run_number) {
    expect_replaced(run({"0", "new"}), submit_file());
    EXPECT_EQ(status_of(submit_file()).st_ino, before) << "run " << run_number;
    EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"}) << "run " << run_number;
  }
  // A file that is not there yet is made in its place.
  ASSERT_TRUE(append_only.change("-a"));
  fs::remove(submit_file());
  ASSERT_TRUE(append_only.change("+a"));
  const mode_t old_mask = umask(022);
  const ProgramResult made = run({"0", "new"});
  umask(old_mask);
  expect_replaced(made, submit_file());
  EXPECT_EQ(status_of(submit_file()).st_mode & 07777, 0644U);
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

// The same where the run may write the folder but not read it, and so
// cannot ask for its flags through a descriptor of its own.
TEST_F(Replace, AppendOnlyFolderThatMayNotBeReadIsWrittenInPlace) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root for chattr +a and to run as nobody";
  }
  ASSERT_TRUE(give_folder_and_file_to(nobody));
  ASSERT_EQ(chmod(submit_folder().c_str(), 0333), 0);
  const AppendOnly append_only(submit_folder());
  if (!append_only.set()) {
    GTEST_SKIP() << "chattr is missing, or the file system has no append-only folders";
  }
  const ino_t before = status_of(submit_file()).st_ino;
  expect_replaced(run_as(nobody, {"0", "new"}), submit_file());
  EXPECT_EQ(status_of(submit_file()).st_ino, before);
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

// A device at the file's place in a sticky folder that everyone may write
// is written exactly where the shell's `>` writes it: the kernel refuses an
// O_CREAT open of another user's device there, whatever fs.protected_*
// say; the folder owner's and the run's own are written.
TEST_F(Replace, DeviceInASharedStickyFolderIsWrittenWhereTheShellWould) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to make a device";
  }
  ASSERT_EQ(chmod(submit_folder().c_str(), 01777), 0);
  for (const uid_t owner : {nobody, uid_t{0}}) {
    fs::remove(submit_file());
    if (mknod(submit_file().c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
      GTEST_SKIP() << "cannot make a device here: " << std::strerror(errno);
    }
    ASSERT_EQ(chown(submit_file().c_str(), owner, owner), 0);
    const bool shell_writes =
        run_program({"/bin/sh"}, {"-c", ": > \"$1\"", "sh", submit_file().string()}, environment())
            .exit_status == 0;
    const ProgramResult result = run({"0", "new"});
    EXPECT_EQ(result.exit_status, shell_writes ? 0 : 1) << "a device of user " << owner;
    EXPECT_EQ(result.err, shell_writes ? ""
                                       : "jobrunner: cannot write " + submit_file().string() +
                                             ": " + std::strerror(EACCES) + "\n")
        << "a device of user " << owner;
    EXPECT_TRUE(S_ISCHR(status_of(submit_file()).st_mode));
  }
}

TEST_F(Replace, DirectoryInThePlaceOfTheFileIsReported) {
  fs::remove(submit_file());
  fs::create_directory(submit_file());
  const ProgramResult result = run({"0", "new"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "jobrunner: cannot write " + submit_file().string() + ": Is a directory\n");
  EXPECT_TRUE(fs::is_directory(submit_file()));
}

// Runs killed at random moments while they write a large file, by each
// signal that ends a run: the file is always the old version or the new one,
// whole. Only SIGKILL can leave a name beside it, as it cannot be held off
// between naming the new file and the rename (a few microseconds where the
// new file is written unnamed); the next run removes that name. Rewritten in
// place (the file has a second name), SIGKILL can leave a prefix of the new
// file, never bytes of two versions.
void Replace::killed_runs(bool in_place) {
  // SIGQUIT would dump core by default.
  const rlimit no_core{0, 0};
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &no_core), 0);
  if (in_place) {
    fs::create_hard_link(submit_file(), submit_folder().parent_path() / "second-name");
  }
  const auto version = [](int run_number) { return large_job(run_number, 300); };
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
    const std::string expected_new = large_file(i, 300);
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
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names[0], ".D_KLA1.submit.jobrunner-new") << "run " << i;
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

TEST_F(Replace, KilledRunsLeaveTheOldOrTheNewFileAndNothingElse) { killed_runs(false); }

TEST_F(Replace, KilledInPlaceRewritesLeaveTheOldFileTheNewOrAPrefixOfIt) { killed_runs(true); }

}  // namespace

namespace {

// The same on a file system without unnamed files, where the new file is
// written under the fixed temporary name.
class ReplaceOnBindfs : public Replace {
 protected:
  void SetUp() override {
    fs::create_directory(folder_.path() / "backing");
    if (const std::string why = bindfs_.mount(folder_.path() / "backing", drive()); !why.empty()) {
      GTEST_SKIP() << why;
    }
    Replace::SetUp();
    const int unnamed = open(submit_folder().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_LT(unnamed, 0) << "bindfs has unnamed files now: this test no longer tests the fallback";
    ASSERT_EQ(errno, EOPNOTSUPP);
  }
  fs::path backing_file() const {
    return folder_.path() / "backing" / fs::relative(submit_file(), drive());
  }

  Bindfs bindfs_;
};

TEST_F(ReplaceOnBindfs, NamedNewFileIsPrivateAndGetsWhatTheOldOneHasInOrder) {
  expect_private_and_in_order(".D_KLA1.submit.jobrunner-new\"");
}

TEST_F(ReplaceOnBindfs, KilledRunsLeaveTheOldOrTheNewFileAndNothingElse) { killed_runs(false); }

TEST_F(ReplaceOnBindfs, LeftoverAtTheFixedNameIsRemoved) {
  leftover_at_the_fixed_name_is_removed();
}

TEST_F(ReplaceOnBindfs, FixedTemporaryNameTakenByAFolderDoesNotBlockRuns) {
  const fs::path fixed = submit_folder() / ".D_KLA1.submit.jobrunner-new";
  fs::create_directory(fixed);
  expect_replaced(run({"0", "new"}), submit_file());
  EXPECT_TRUE(fs::is_directory(fixed));
  Names names = submit_folder_names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Names{".D_KLA1.submit.jobrunner-new", "D_KLA1.submit"}));
}

// A write that fails under the fixed name (a file-size limit) leaves the old
// file and nothing beside it.
TEST_F(ReplaceOnBindfs, FailedWriteLeavesNoTemporaryFile) {
  const std::string earlier = read_file(submit_file());
  RunOptions options;
  options.file_size_limit = 4096;
  const ProgramResult result = run(large_job(1, 64), options);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "jobrunner: cannot write " + submit_file().string() + ": File too large\n");
  EXPECT_EQ(read_file(submit_file()), earlier);
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

TEST_F(ReplaceOnBindfs, NamedNewFileKeepsModeAndOwnerAndLeavesNothing) {
  for (const mode_t mode : {0600, 0640, 0755, 02664, 01644, 04755}) {
    // Through the mount: FUSE keeps what it last saw of a file for a while.
    ASSERT_EQ(chown(submit_file().c_str(), nobody, nobody), 0);
    ASSERT_EQ(chmod(submit_file().c_str(), mode), 0);
    const ino_t before = status_of(backing_file()).st_ino;
    expect_replaced(run({"0", "new"}), submit_file());
    const struct stat after = status_of(backing_file());
    EXPECT_EQ(after.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(after.st_uid, nobody);
    EXPECT_EQ(after.st_gid, nobody);
    EXPECT_NE(after.st_ino, before) << "replaced by a new file, atomically";
    EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
  }
}

// FUSE file systems work by path: once another run has renamed over the
// file, the one this run looked at cannot be read through the mount any
// more. Runs at once on such a mount each still write the file.
TEST_F(ReplaceOnBindfs, RunsAtOnceEachWriteTheFile) {
  for (int round = 0; round < 10; ++round) {
    std::vector<std::unique_ptr<RunningProgram>> runs;
    for (int i = 0; i < 8; ++i) {
      runs.push_back(start({"0", "round-" + std::to_string(round) + "-run-" + std::to_string(i)}));
    }
    for (auto& running : runs) {
      const ProgramResult result = running->wait();
      EXPECT_EQ(result.exit_status, 0) << "round " << round << ": " << result.err;
      EXPECT_EQ(result.err, "") << "round " << round;
    }
    const std::string now = read_file(submit_file());
    EXPECT_NE(now.find("Arguments = round-" + std::to_string(round) + "-run-"), std::string::npos)
        << now;
    EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"}) << "round " << round;
  }
}

}  // namespace

namespace {

// File systems that refuse or ignore changes a new file does not need: a run
// still writes the file, whole, and says nothing, whether the file is new
// (it gets what any new file gets there) or replaces an earlier one
// (atomically, where only the access list's removal is refused).
class ReplaceOnStrictBindfs : public Replace {
 protected:
  void SetUp() override {}  // each case mounts its own drive C:
};

TEST_F(ReplaceOnStrictBindfs, ChangesTheNewFileDoesNotNeedAreNotDemanded) {
  struct Case {
    const char* options;
    bool replaced_beside;  // the second run must make a new file; else it may
  } const cases[] = {
      {"chmod-deny", false},
      {"chmod-ignore", false},
      {"perms=a+rwx", false},
      {"xattr-ro", true},
  };
  const std::string tool_body = "echo \"[status tool ran with $# arguments]\"";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const fs::path backing = folder_.path() / ("backing-" + std::to_string(&c - cases));
    write_script(backing / "condor/bin/condor_status", tool_body);
    Bindfs bindfs;
    if (const std::string why = bindfs.mount(backing, drive(), c.options); !why.empty()) {
      GTEST_SKIP() << why;
    }
    // What a new file gets there, as the shell's `>` makes it.
    const fs::path reference = drive() / "reference";
    const int made = open(reference.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    ASSERT_GE(made, 0);
    close(made);
    const mode_t new_mode = status_of(reference).st_mode & 07777;
    fs::remove(reference);

    const ProgramResult first = run({"0", "in1", "in2"});
    EXPECT_EQ(first.exit_status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(read_file(submit_file()), golden_submit_file());
    EXPECT_EQ(status_of(submit_file()).st_mode & 07777, new_mode) << std::oct << new_mode;
    EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});

    const fs::path backing_file = backing / fs::relative(submit_file(), drive());
    const ino_t before = status_of(backing_file).st_ino;
    const ProgramResult second = run({"0", "new"});
    EXPECT_EQ(second.exit_status, 0) << second.err;
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(read_file(submit_file()), new_file());
    if (c.replaced_beside) {
      EXPECT_NE(status_of(backing_file).st_ino, before) << "replaced beside it, atomically";
    }
    EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
  }
}

}  // namespace

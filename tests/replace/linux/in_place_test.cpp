// SPDX-License-Identifier: Apache-2.0
// The file itself rewritten in place, under its lock, where a new file could
// not be the same file to its user; it keeps its inode.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "no_copy.h"
#include "replace/linux/replace_fixture.h"

namespace {

namespace fs = std::filesystem;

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
    testing::Values(InPlaceCase{"OtherNames", &InPlace::other_name, false,
                                &InPlace::other_name_check},
                    InPlaceCase{"FolderNotWritable", &InPlace::folder_not_writable, true, nullptr},
                    InPlaceCase{"OwnerNotGiven", &InPlace::owner_not_given, true,
                                &InPlace::owner_not_given_check},
                    InPlaceCase{"AttributeRefused", &InPlace::attribute_refused, true, nullptr}),
    [](const testing::TestParamInfo<InPlaceCase>& info) { return std::string(info.param.name); });

// A folder made append-only (chattr +a) for as long as this lives.
class AppendOnly : NoCopy {
 public:
  explicit AppendOnly(const fs::path& folder) : quoted_(folder.string()) {
    quoted_.insert(0, 1, '\'');
    quoted_ += '\'';
    set_ = change("+a");
  }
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
// left beside it for a later run to trip over. A file made there has the
// folder flushed after it, so that its name survives a power cut (ext4, xfs
// and btrfs keep the name with the file's own flush, so only the calls show
// it).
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
  if (!can_trace()) {
    return;
  }
  ASSERT_TRUE(append_only.change("-a"));
  fs::remove(submit_file());
  ASSERT_TRUE(append_only.change("+a"));
  const Trace calls = traced_run("openat,fsync,fdatasync");
  const std::size_t making = calls.find_with(0, {"openat(", "D_KLA1.submit\"", "O_CREAT"});
  ASSERT_NE(making, std::string::npos) << calls.text();
  EXPECT_NE(calls.find_flush(making + 1, submit_folder()), std::string::npos) << calls.text();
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

TEST_F(Replace, KilledInPlaceRewritesLeaveTheOldFileTheNewOrAPrefixOfIt) { killed_runs(true); }

// A file bound over the file's name (mount --bind) cannot be renamed over:
// it is rewritten in place, as the shell's `>` writes it, by root's run and
// by its owner's.
TEST_F(Replace, FileMountedAtTheNameIsRewrittenInPlace) {
  const fs::path source = folder_.path() / "mounted";
  const std::string earlier = read_file(submit_file());
  write_file(source, earlier);
  BindMount bound;
  if (const std::string why = bound.mount(source, submit_file()); !why.empty()) {
    GTEST_SKIP() << why;
  }
  for (const bool as_owner : {false, true}) {
    SCOPED_TRACE(as_owner ? "the owner's run" : "root's run");
    write_file(submit_file(), earlier);
    if (as_owner) {
      ASSERT_TRUE(give_folder_and_file_to(nobody));
    }
    expect_replaced(as_owner ? run_as(nobody, {"0", "new"}) : run({"0", "new"}), submit_file());
    EXPECT_EQ(read_file(source), new_file());
    EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
  }
}

// On an xfs with 20 KiB free, a rewrite in place that needs no more room
// than the file holds is written, as `>` writes it: only the growth beyond
// the file's size is reserved.
TEST_F(ReplaceOn, NearlyFullFileSystemTakesARewriteThatNeedsNoRoom) {
  FileSystemMount mount;
  if (const std::string why = mount_drive(mount, "xfs"); !why.empty()) {
    GTEST_SKIP() << why;
  }
  write_file(submit_file(), large_file(0, 1024));
  fs::create_hard_link(submit_file(), submit_folder() / "second-name");
  const fs::path filler = drive() / "filler";
  const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  constexpr off_t left_free = 20 * 1024;
  off_t free_bytes = 0;
  off_t end = 0;
  for (off_t chunk = off_t{1} << 30; chunk >= 4096;) {
    struct statvfs room {};
    ASSERT_EQ(fstatvfs(fd, &room), 0);
    free_bytes = static_cast<off_t>(room.f_bavail * room.f_frsize);
    if (free_bytes <= left_free + 4096) {
      break;
    }
    const off_t length = std::min(chunk, free_bytes - left_free);
    if (fallocate(fd, 0, end, length) == 0) {
      end += length;
    } else {
      chunk /= 2;
    }
  }
  close(fd);
  ASSERT_LE(free_bytes, 64 * 1024) << "the file system is not nearly full";
  const ino_t before = status_of(submit_file()).st_ino;
  const ProgramResult result = run(large_job(1, 500));
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(read_file(submit_file()), large_file(1, 500));
  EXPECT_EQ(status_of(submit_file()).st_ino, before);
}

// Another program's lease on a file rewritten in place (F_SETLEASE), given
// back a while after it is broken: `give_back` runs then, and returns
// whether to hold a lease again, on `fd`, which it may change.
class LeaseHolder : NoCopy {
 public:
  template <typename GiveBack>
  LeaseHolder(int fd, GiveBack give_back) {
    // The kernel tells the holder of the break by SIGIO, which would end the
    // test.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGIO, &ignore, &old_);
    fd_ = fd;
    held_ = fcntl(fd_, F_SETLEASE, F_RDLCK) == 0;
    if (held_) {
      thread_ = std::thread([this, give_back] {
        while (!stop_) {
          if (fcntl(fd_, F_GETLEASE) != F_UNLCK) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(1900));
          const int given = fd_;
          if (!give_back(fd_) || fcntl(fd_, F_SETLEASE, F_RDLCK) != 0) {
            fcntl(given, F_SETLEASE, F_UNLCK);
            return;
          }
          fcntl(given, F_SETLEASE, F_UNLCK);
        }
      });
    }
  }
  ~LeaseHolder() {
    stop_ = true;
    if (thread_.joinable()) {
      thread_.join();
    }
    fcntl(fd_, F_SETLEASE, F_UNLCK);
    sigaction(SIGIO, &old_, nullptr);
  }
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
  struct sigaction old_ {};
};

// Every wait of one run counts against the one deadline of about 2 s, also
// one after the other and across looks again: a lease given back 1.9 s after
// its break, with a shared flock held on, and a lease holder that then
// swaps in a fresh file with other names, leased again. The file is kept.
TEST_F(Replace, LeaseLockAndSwapsTogetherDelayARunByTheBoundAtMost) {
  const std::string earlier = read_file(submit_file());
  const fs::path second_name = submit_folder() / "second-name";
  const fs::path fresh = submit_folder() / "fresh";
  struct Case {
    const char* what;
    bool swaps;
  } const cases[] = {{"a lease and a shared flock", false},
                     {"a lease whose holder swaps in a fresh file", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(second_name);
    write_file(submit_file(), earlier);
    fs::create_hard_link(submit_file(), second_name);
    std::vector<int> opened = {open(submit_file().c_str(), O_RDONLY | O_CLOEXEC)};
    ASSERT_GE(opened.back(), 0);
    ASSERT_EQ(flock(opened.back(), LOCK_SH), 0);
    bool given_back = false;
    {
      const LeaseHolder lease(opened.back(), [&](int& fd) {
        given_back = true;
        if (!c.swaps) {
          return false;
        }
        write_file(fresh, earlier);
        fs::remove(second_name);
        fs::create_hard_link(fresh, second_name);
        opened.push_back(open(fresh.c_str(), O_RDONLY | O_CLOEXEC));
        fd = opened.back();
        fs::rename(fresh, submit_file());
        return true;
      });
      if (!lease.held()) {
        GTEST_SKIP() << "no lease: " << std::strerror(errno);
      }
      const ProgramResult result = run({"0", "new"});
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_TRUE(
          result.err.find("locked by another program, kept as it was") != std::string::npos ||
          result.err.find("another program replaced the file meanwhile") != std::string::npos)
          << result.err;
      EXPECT_GE(result.seconds, 1.9) << "the lease was waited for";
      EXPECT_LT(result.seconds, 3.5) << "waited past the bound";
      EXPECT_EQ(read_file(submit_file()), earlier);
    }
    EXPECT_TRUE(given_back);
    for (const int fd : opened) {
      close(fd);
    }
  }
}

}  // namespace

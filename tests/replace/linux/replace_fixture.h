// SPDX-License-Identifier: Apache-2.0
#pragma once

// The built program replacing the submit file on Linux, as the tests of each
// way of writing it see it.

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "golden.h"
#include "mounts.h"
#include "program_fixture.h"
#include "replace/linux/trace.h"

using Names = std::vector<std::string>;

// The file's status, its links not followed.
struct stat status_of(const std::filesystem::path& path);

// What a file holds, or nullopt where there is none to open.
std::optional<std::string> read_if_there(const std::filesystem::path& path);

// The value of an extended attribute, or nullopt where there is none.
std::optional<std::string> attribute(const std::filesystem::path& path, const char* name);

// What a file made in `folder` by a program that creates it 0666 gets there.
struct MadeHere {
  std::optional<std::string> access_list;
  mode_t mode = 0;
};
MadeHere what_a_new_file_gets(const std::filesystem::path& folder);

// The job arguments of a run that writes a file of about `kib` KiB, each
// argument a word of 15 bytes that names the run, and the file it writes.
std::vector<std::string> large_job(int run_number, int kib);
std::string large_file(int run_number, int kib);

class Replace : public Program {
 protected:
  void SetUp() override { write_earlier_file(); }

  // The file a run with the single job argument "new" writes.
  static std::string new_file() { return golden_submit_file_with("Arguments = new"); }

  // Runs with the job argument "new" and expects it to have written the file.
  void expect_replaced(const ProgramResult& result, const std::filesystem::path& file) const {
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

  // The command that starts jobrunner under strace with `options` (and
  // under the emulator where there is one). LeakSanitizer cannot work under
  // ptrace; the untraced runs check leaks.
  static std::vector<std::string> under_strace(const std::vector<std::string>& options) {
    std::vector<std::string> command = {"/usr/bin/strace", "-f", "-qq", "-E",
                                        "ASAN_OPTIONS=detect_leaks=0"};
    command.insert(command.end(), options.begin(), options.end());
    const std::vector<std::string> program = Program::command();
    command.insert(command.end(), program.begin(), program.end());
    return command;
  }

  // A run with the job argument "new" under strace, tracing `calls`.
  Trace traced_run(const std::string& calls) const {
    const std::filesystem::path log = folder_.path() / "trace";
    const ProgramResult result = run_program(
        under_strace({"-y", "-e", "signal=none", "-e", "trace=" + calls, "-o", log.string()}),
        {"0", "new"}, environment());
    expect_replaced(result, submit_file());
    return Trace(log);
  }

  // A run with the job argument "new", held by strace for `hold` just after
  // the `when`th of its calls to one of `calls` (strace's names) returned,
  // so that the test may change what it looked at. Returns once the run is
  // held there, or once it has waited 20 s for that (then `held` is false).
  std::unique_ptr<RunningProgram> start_held(const std::string& calls, int when,
                                             std::chrono::milliseconds hold, bool& held) const;

  void expect_private_and_in_order(const char* how_made) const;
  void expect_inherited_list_gone_before_the_mode(const char* how_made) const;
  void killed_runs(bool in_place, bool shorter_every_other = false);
  void leftover_at_the_fixed_name_is_removed() const;
};

// The same on a file system of its own at drive C:, which each case mounts.
class ReplaceOn : public Replace {
 protected:
  void SetUp() override {}

  // Mounts a file system of `type` (mounts.h) at drive C: with `mount`, and
  // writes the earlier file there; returns why not, or "".
  std::string mount_drive(FileSystemMount& mount, const std::string& type) const {
    if (std::string why = mount.mount(type, folder_.path() / (type + ".image"), drive());
        !why.empty()) {
      return why;
    }
    write_earlier_file();
    return "";
  }

  // The same with xfs, for the calls of its flags and projects, which
  // qemu-user does not pass on: where it does not, why not.
  std::string mount_xfs(FileSystemMount& mount) const;
};

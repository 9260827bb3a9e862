// SPDX-License-Identifier: Apache-2.0
#pragma once

// The built jobrunner, run as a user would, with drive C: in a temporary
// folder and a fake status tool that prints a marker.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "program_run.h"
#include "temporary_folder.h"

inline const std::string marker = "[status tool ran with 0 arguments]\n";
inline const std::string overrun = "\n Error, time taken greater than ";

class Program : public testing::Test {
 protected:
  Program() { std::filesystem::create_directory(drive()); }

  std::filesystem::path drive() const { return folder_.path() / "c"; }
  std::filesystem::path submit_folder() const { return drive() / "jorvu/test23/B_RIWA"; }
  std::filesystem::path submit_file() const { return submit_folder() / "D_KLA1.submit"; }

  void install_status_tool(const std::string& name = "condor_status") const {
    write_script(drive() / "condor/bin" / name, "echo \"[status tool ran with $# arguments]\"");
  }

  // A status tool that writes the signals it was started with ignored (or,
  // given "SigBlk", blocked) to a file, as that mask of /proc/self/status.
  // Returns the file. An awk script, not a shell's: a shell unblocks every
  // signal as it starts.
  std::filesystem::path install_signal_probe(const std::string& mask = "SigIgn") const {
    namespace fs = std::filesystem;
    const fs::path probe = folder_.path() / ("tool-" + mask);
    const fs::path tool = drive() / "condor/bin/condor_status";
    fs::create_directories(tool.parent_path());
    const std::string script =
        "#!/usr/bin/awk -f\n"
        "BEGIN { while ((getline line < \"/proc/self/status\") > 0)\n"
        "  if (sub(/^" +
        mask + ":\\t/, \"\", line)) print line > \"" + probe.string() + "\" }\n";
    write_file(tool, script);
    fs::permissions(tool, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return probe;
  }

  std::vector<std::string> environment() const {
    return {"PATH=/usr/bin:/bin", "HOME=" + (folder_.path() / "home").string(),
            "JOBRUNNER_DRIVE_C=" + drive().string()};
  }

  ProgramResult run(const std::vector<std::string>& arguments,
                    const RunOptions& options = {}) const {
    return run_program(built(JOBRUNNER_PATH), arguments, environment(), options);
  }

  // Runs the program as another user (needs root). It runs a copy in this
  // test's folder: the build tree may lie in a folder only its owner may
  // enter, such as a home folder.
  ProgramResult run_as(uid_t user, const std::vector<std::string>& arguments,
                       RunOptions options = {}) const {
    namespace fs = std::filesystem;
    fs::permissions(folder_.path(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
    const fs::path copy = folder_.path() / "bin/jobrunner";
    if (!fs::exists(copy)) {
      fs::create_directories(copy.parent_path());
      fs::copy_file(JOBRUNNER_PATH, copy);
    }
    options.user = user;
    const ProgramResult result =
        run_program(built(copy.string()), arguments, environment(), options);
    EXPECT_NE(result.exit_status, 125) << "could not become user " << user;
    EXPECT_NE(result.exit_status, 127) << "user " << user << " could not start " << copy;
    return result;
  }

  // The names in the submit file's folder: the file, and nothing left beside it.
  std::vector<std::string> submit_folder_names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(submit_folder())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  TemporaryFolder folder_;
};

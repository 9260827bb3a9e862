// SPDX-License-Identifier: Apache-2.0
#pragma once

// The built jobrunner run as a user runs it, on Linux or under Wine: drive C:
// holds nothing of the program's when a test starts, and the status tool, if
// a test installs one, is a real program. The cases that both platforms share
// use this; Linux's own cases use program_fixture.h.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "temporary_folder.h"

// What one run showed: its exit status, what it wrote to stdout and stderr,
// and how long it took.
struct RunResult {
  int exit_status = -1;
  std::string out;
  std::string err;
  double seconds = 0;
};

class EndToEnd : public testing::Test {
 public:
  // How stdout shows a line break the program writes: CR LF on Windows.
  static const std::string line_break;

 protected:
  EndToEnd();

  // Where drive C: is: a temporary folder on Linux, the real c:\ under Wine.
  std::filesystem::path drive() const;
  std::filesystem::path submit_folder() const { return drive() / "jorvu/test23/B_RIWA"; }
  std::filesystem::path submit_file() const { return submit_folder() / "D_KLA1.submit"; }
  // The submit file as the program's error lines name it.
  std::string submit_file_named() const;
  // The start of the line that says the status tool could not run.
  std::string cannot_run_tool() const;

  // Installs a program as drive C:'s condor\bin\condor_status.exe (on Linux,
  // under the name the program looks for there).
  void install_status_tool(const std::string& program) const;
  void install_marker_tool() const { install_status_tool(MARKER_TOOL_PATH); }

  RunResult run(const std::vector<std::string>& arguments) const;

  // The names in the submit file's folder: the file, and nothing left beside it.
  std::vector<std::string> submit_folder_names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(submit_folder())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  static std::string marker() { return "[status tool ran with 0 arguments]" + line_break; }

 private:
  std::unique_ptr<TemporaryFolder> folder_;  // on Linux, what holds drive C:
};

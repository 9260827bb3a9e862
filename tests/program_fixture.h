// SPDX-License-Identifier: Apache-2.0
#pragma once

// The built jobrunner, run as a user runs it, on Linux or under Wine: drive C:
// holds nothing of the program's when a test starts, and the status tool, if
// a test installs one, is a real program. On Linux drive C: is a temporary
// folder; under Wine it is the real c:\, which the tests share one at a time.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "program_result.h"
#include "temporary_folder.h"

#ifdef _WIN32
#include "windows_process.h"
#else
#include <sys/types.h>

#include "program_run.h"
#endif

class Program : public testing::Test {
 public:
  // How stdout shows a line break the program writes: CR LF on Windows.
  static const std::string line_break;
  // What the marker tool prints.
  static std::string marker() { return "[status tool ran with 0 arguments]" + line_break; }
  // The start of the overrun message.
  static std::string overrun() { return line_break + " Error, time taken greater than "; }
  // The help's last line: where the manual is on this platform.
  static const std::string manual_line;

 protected:
  Program();

  std::filesystem::path drive() const;
  std::filesystem::path submit_folder() const { return drive() / "jorvu/test23/B_RIWA"; }
  std::filesystem::path submit_file() const { return submit_folder() / "D_KLA1.submit"; }
  // A path within drive C: (its folders joined with '/') as the program's
  // error lines name it; the submit file's.
  std::string named(const std::string& in_drive) const;
  std::string submit_file_named() const { return named("jorvu/test23/B_RIWA/D_KLA1.submit"); }
  // The start of the line that says the status tool could not run.
  std::string cannot_run_tool() const;

  // Installs a program this tree built as drive C:'s condor\bin\condor_status.exe
  // (on Linux, under the name the program looks for there).
  void install_status_tool(const std::string& program) const;
  void install_marker_tool() const { install_status_tool(MARKER_TOOL_PATH); }

  // Runs the built program with these arguments and waits for it.
  ProgramResult run(const std::vector<std::string>& arguments) const;

  // The names in the submit file's folder, in order: the file, and nothing
  // left beside it.
  std::vector<std::string> submit_folder_names() const { return names_in(submit_folder()); }

  // Writes the file of a run with the job arguments in1 and in2, which a
  // later run that fails must leave as it was; returns it.
  std::string write_earlier_file() const {
    install_marker_tool();
    EXPECT_EQ(run({"0", "in1", "in2"}).exit_status, 0);
    return read_file(submit_file());
  }

#ifdef _WIN32
  // The built program started with exactly these UTF-16 arguments; stdout and
  // stderr go to the files named, or to NUL. Held, it runs once resumed.
  ChildProcess start_exactly(const std::vector<std::wstring>& arguments,
                             const std::filesystem::path& out = {},
                             const std::filesystem::path& err = {}, bool held = false) const;
  ChildProcess start(const std::vector<std::string>& arguments,
                     const std::filesystem::path& out = {}, const std::filesystem::path& err = {},
                     bool held = false) const {
    return start_exactly(widened(arguments), out, err, held);
  }
  ProgramResult run_exactly(const std::vector<std::wstring>& arguments) const;
  // The same with `command_line` exactly, its first word included.
  ChildProcess start_with_command_line(std::wstring command_line,
                                       const std::filesystem::path& out = {},
                                       const std::filesystem::path& err = {},
                                       bool held = false) const;
  ProgramResult run_with_command_line(std::wstring command_line) const;
  static std::vector<std::wstring> widened(const std::vector<std::string>& arguments);
#else
 public:
  // Another user, for runs as a user who is not the test's.
  static constexpr uid_t nobody = 65534;

  // The command that starts a program this tree built, the built jobrunner
  // unless another is named. Every start of one goes through here.
  static std::vector<std::string> command(const std::string& program = JOBRUNNER_PATH);

 protected:
  // The environment of a run: drive C: in this test's folder.
  std::vector<std::string> environment() const;

  // The built program started in `environment`, or in this test's.
  std::unique_ptr<RunningProgram> start(const std::vector<std::string>& arguments,
                                        const RunOptions& options,
                                        const std::vector<std::string>& environment) const;
  std::unique_ptr<RunningProgram> start(const std::vector<std::string>& arguments,
                                        const RunOptions& options = {}) const {
    return start(arguments, options, environment());
  }
  ProgramResult run(const std::vector<std::string>& arguments, const RunOptions& options) const {
    return start(arguments, options)->wait();
  }

  // Runs the program as another user (needs root). It runs a copy in this
  // test's folder: the build tree may lie in a folder only its owner may
  // enter, such as a home folder.
  ProgramResult run_as(uid_t user, const std::vector<std::string>& arguments,
                       RunOptions options = {}) const;

  // A status tool that writes the signals it was started with ignored (or,
  // given "SigBlk", blocked) to a file, as that mask of /proc/self/status
  // shows it (tests/signal_probe.cpp). Returns the file.
  std::filesystem::path install_signal_probe(const std::string& mask = "SigIgn") const;
#endif

  TemporaryFolder folder_;  // the test's own; on Linux it holds drive C:
};

// The cases both platforms share.
using EndToEnd = Program;

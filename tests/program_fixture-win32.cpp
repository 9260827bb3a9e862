// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "program_fixture.h"
#include "wide_text.h"

namespace fs = std::filesystem;

const std::string Program::line_break = "\r\n";
const std::string Program::manual_line =
    "Full documentation: jobrunner.txt, which the zip holds beside jobrunner.exe";

// Drive C: outlasts each test, so what an earlier one left is cleared before the next starts, not
// after. The error_code overload keeps a folder that cannot be removed from throwing here.
Program::Program() {
  std::error_code ignored;
  fs::remove_all(drive() / "jorvu", ignored);
  fs::remove_all(drive() / "condor", ignored);
}

fs::path Program::drive() const { return "C:/"; }

std::string Program::named(const std::string& in_drive) const {
  std::string path = "c:\\" + in_drive;
  // For example, "jorvu/test23/B_RIWA/D_KLA1.submit" becomes c:\jorvu\test23\B_RIWA\D_KLA1.submit.
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string Program::cannot_run_tool() const {
  return "jobrunner: cannot run c:\\condor\\bin\\condor_status.exe: ";
}

void Program::install_status_tool(const std::string& program) const {
  fs::create_directories(drive() / "condor/bin");
  // Overwriting lets a test install a second tool over its first, where copy_file would otherwise
  // fail.
  fs::copy_file(fs::path(windows_path(program)), drive() / "condor/bin/condor_status.exe",
                fs::copy_options::overwrite_existing);
}

std::vector<std::wstring> Program::widened(const std::vector<std::string>& arguments) {
  std::vector<std::wstring> wide;
  for (const std::string& argument : arguments) {
    wide.push_back(widen(argument));
  }
  return wide;
}

ProgramResult Program::run(const std::vector<std::string>& arguments) const {
  // The UTF-8 arguments are widened first, so that this run and those with exact UTF-16 arguments
  // share one path down to run_with_command_line.
  return run_exactly(widened(arguments));
}

ChildProcess Program::start_exactly(const std::vector<std::wstring>& arguments, const fs::path& out,
                                    const fs::path& err, bool held) const {
  return start_with_command_line(command_line_of(windows_path(JOBRUNNER_PATH), arguments), out, err,
                                 held);
}

ProgramResult Program::run_exactly(const std::vector<std::wstring>& arguments) const {
  return run_with_command_line(command_line_of(windows_path(JOBRUNNER_PATH), arguments));
}

ChildProcess Program::start_with_command_line(std::wstring command_line, const fs::path& out,
                                              const fs::path& err, bool held) const {
  // The program's path goes in apart from the command line, so a test can give any first word and
  // still name the same program to start.
  return ChildProcess(windows_path(JOBRUNNER_PATH), std::move(command_line), out, err, held);
}

ProgramResult Program::run_with_command_line(std::wstring command_line) const {
  // Declared before the process, so the folder is removed only after the process object has gone.
  // The inner block ends that object before the captured files are read.
  const TemporaryFolder capture;
  const auto started = std::chrono::steady_clock::now();
  ProgramResult result;
  {
    ChildProcess process = start_with_command_line(std::move(command_line), capture.path() / "out",
                                                   capture.path() / "err");
    if (!process.started()) {
      ADD_FAILURE() << "cannot start " << JOBRUNNER_PATH << ": error " << process.start_error();
      // The result keeps its defaults here: exit status -1, no output and 0 seconds.
      return result;
    }
    result.exit_status = static_cast<int>(process.wait());
  }
  // The clock started before the process was created, so the time includes its start as well as
  // its run.
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  result.out = read_file(capture.path() / "out");
  result.err = read_file(capture.path() / "err");
  return result;
}

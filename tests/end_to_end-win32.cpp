// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include <chrono>

#include "end_to_end.h"
#include "wide_text.h"
#include "windows_process.h"

namespace fs = std::filesystem;

// Gives the shared end-to-end fixture its Windows side, on the real drive C:. Tests share that
// drive, so the constructor first clears the two folders they use. A run sends the program's
// output to files in a temporary folder and reads them once the process has ended.
const std::string EndToEnd::line_break = "\r\n";

EndToEnd::EndToEnd() {
  // With an error code, remove_all reports a failure there instead of throwing out of the
  // constructor.
  std::error_code ignored;
  fs::remove_all(drive() / "jorvu", ignored);
  fs::remove_all(drive() / "condor", ignored);
}

fs::path EndToEnd::drive() const { return "C:/"; }

std::string EndToEnd::submit_file_named() const {
  return "c:\\jorvu\\test23\\B_RIWA\\D_KLA1.submit";
}

std::string EndToEnd::cannot_run_tool() const {
  return "jobrunner: cannot run c:\\condor\\bin\\condor_status.exe: ";
}

void EndToEnd::install_status_tool(const std::string& program) const {
  fs::create_directories(drive() / "condor/bin");
  fs::copy_file(fs::path(windows_path(program)), drive() / "condor/bin/condor_status.exe",
                fs::copy_options::overwrite_existing);
}

RunResult EndToEnd::run(const std::vector<std::string>& arguments) const {
  const TemporaryFolder capture;
  const std::wstring program = windows_path(JOBRUNNER_PATH);
  std::vector<std::wstring> wide;
  for (const std::string& argument : arguments) {
    wide.push_back(widen(argument));
  }
  const auto started = std::chrono::steady_clock::now();
  RunResult result;
  {
    // The inner block destroys the process object before the time is taken and the output files
    // are read.
    ChildProcess process(program, command_line_of(program, wide), capture.path() / "out",
                         capture.path() / "err");
    if (!process.started()) {
      ADD_FAILURE() << "cannot start " << JOBRUNNER_PATH << ": error " << GetLastError();
      // The exit status is still -1 here, so a caller's check fails too.
      return result;
    }
    result.exit_status = static_cast<int>(process.wait());
  }
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  result.out = read_file(capture.path() / "out");
  result.err = read_file(capture.path() / "err");
  return result;
}

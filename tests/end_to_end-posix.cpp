// SPDX-License-Identifier: Apache-2.0
#include "end_to_end.h"
#include "program_run.h"

namespace fs = std::filesystem;

// Gives the shared end-to-end fixture its Linux side, with folder c in a temporary folder as drive
// C:. The constructor makes c because a drive chosen by JOBRUNNER_DRIVE_C must exist before
// folders can be made in it. Each run is passed that setting, which takes precedence over HOME.
const std::string EndToEnd::line_break = "\n";

EndToEnd::EndToEnd() : folder_(std::make_unique<TemporaryFolder>()) {
  fs::create_directory(drive());
}

fs::path EndToEnd::drive() const { return folder_->path() / "c"; }

std::string EndToEnd::submit_file_named() const { return submit_file().string(); }

std::string EndToEnd::cannot_run_tool() const {
  return "jobrunner: cannot run c:\\condor\\bin\\condor_status.exe as " +
         (drive() / "condor/bin/condor_status").string() + ": ";
}

void EndToEnd::install_status_tool(const std::string& program) const {
  install_built_program(program, drive() / "condor/bin/condor_status");
}

RunResult EndToEnd::run(const std::vector<std::string>& arguments) const {
  const ProgramResult result =
      run_program(built(JOBRUNNER_PATH), arguments,
                  {"PATH=/usr/bin:/bin", "HOME=" + (folder_->path() / "home").string(),
                   "JOBRUNNER_DRIVE_C=" + drive().string()});
  return {result.exit_status, result.out, result.err, result.seconds};
}

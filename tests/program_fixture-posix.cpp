// SPDX-License-Identifier: Apache-2.0
#include "emulator.h"
#include "program_fixture.h"

namespace fs = std::filesystem;

namespace {

// Mode 0755: a user other than the owner, as in run_as, can read and run the file but not write
// it.
constexpr fs::perms executable = fs::perms::owner_all | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read |
                                 fs::perms::others_exec;

}  // namespace

const std::string Program::line_break = "\n";
const std::string Program::manual_line = "Full documentation: man jobrunner";

// folder_ is a member, so it exists before this body runs and drive C: starts as an empty folder
// in it.
Program::Program() { fs::create_directory(drive()); }

fs::path Program::drive() const { return folder_.path() / "c"; }

// in_drive must be relative: with an absolute path, operator/ would drop drive() from the result.
std::string Program::named(const std::string& in_drive) const {
  return (drive() / in_drive).string();
}

std::string Program::cannot_run_tool() const {
  return "jobrunner: cannot run c:\\condor\\bin\\condor_status.exe as " +
         (drive() / "condor/bin/condor_status").string() + ": ";
}

void Program::install_status_tool(const std::string& program) const {
  const fs::path tool = drive() / "condor/bin/condor_status";
  install_built_program(program, tool);
  // Needed after the install, which for a program run without an emulator copies the file but sets
  // no mode itself.
  fs::permissions(tool, executable);
}

ProgramResult Program::run(const std::vector<std::string>& arguments) const {
  // The explicit RunOptions selects the overload with options; without it this method would call
  // itself forever.
  return run(arguments, RunOptions{});
}

std::vector<std::string> Program::command(const std::string& program) { return built(program); }

std::vector<std::string> Program::environment() const {
  // This is the child's whole environment, since execve gets nothing else from the caller:
  // variables set in the test process do not reach the program.
  return {"PATH=/usr/bin:/bin", "HOME=" + (folder_.path() / "home").string(),
          "JOBRUNNER_DRIVE_C=" + drive().string()};
}

std::unique_ptr<RunningProgram> Program::start(const std::vector<std::string>& arguments,
                                               const RunOptions& options,
                                               const std::vector<std::string>& environment) const {
  return std::make_unique<RunningProgram>(command(), arguments, environment, options);
}

ProgramResult Program::run_as(uid_t user, const std::vector<std::string>& arguments,
                              RunOptions options) const {
  // The other user has to pass through this folder to reach both the copy and drive C:.
  fs::permissions(folder_.path(), executable);
  const fs::path copy = folder_.path() / "bin/jobrunner";
  // Made once per test: a second run_as finds the copy and uses it again.
  if (!fs::exists(copy)) {
    fs::create_directories(copy.parent_path());
    fs::copy_file(JOBRUNNER_PATH, copy);
  }
  options.user = user;
  const ProgramResult result =
      run_program(command(copy.string()), arguments, environment(), options);
  // 125 is the child's own exit status when setgroups, setgid or setuid fails, and 127 the one
  // after a failed execve, so neither is taken for a result of the program.
  EXPECT_NE(result.exit_status, 125) << "could not become user " << user;
  EXPECT_NE(result.exit_status, 127) << "user " << user << " could not start " << copy;
  return result;
}

// The suite's own probe, started by the kernel with nothing between: a
// script's interpreter has dispositions and masks of its own.
fs::path Program::install_signal_probe(const std::string& mask) const {
  const fs::path tool = drive() / "condor/bin/condor_status";
  fs::create_directories(tool.parent_path());
  if (emulated()) {
    // The emulator is the interpreter its first line names, and the probe's
    // copy beside it the one argument it gives.
    const fs::path copy = tool.string() + ".program";
    fs::copy_file(SIGNAL_PROBE_PATH, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, executable);
    write_file(tool, "#!" + std::string(emulator) + " " + copy.string() + "\n");
  } else {
    fs::copy_file(SIGNAL_PROBE_PATH, tool, fs::copy_options::overwrite_existing);
  }
  fs::permissions(tool, executable);
  // Any mask but "SigBlk" gives "ignored". Only the path is worked out here, beside the tool; the
  // file is there once the probe has run.
  return tool.parent_path() / (mask == "SigBlk" ? "blocked" : "ignored");
}

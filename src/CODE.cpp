// SPDX-License-Identifier: Apache-2.0
// jobrunner: stands in for a test job on a Condor pool. It announces the job
// time, writes the job's submit description, lasts the job time from its own
// start, then shows the pool's state with the status tool.

#include <cstdio>
#include <exception>
#include <optional>
#include <span>
#include <string>

#include "command_line.h"
#include "console.h"
#include "dos_path.h"
#include "failure_line.h"
#include "job_time.h"
#include "jobrunner_main.h"
#include "pacing.h"
#include "replace/replace.h"
#include "signals.h"
#include "status_tool.h"
#include "submit_description.h"
#include "usage.h"

namespace {

// Writes the submit file; says why not and returns false when it cannot.
bool write_submit_file(Console& console, const std::optional<DriveC>& drive,
                       const NoDriveC& why_no_drive, const CommandLine& command_line) {
  const std::span<const char* const> job_arguments = command_line.arguments().subspan(2);
  if (const auto i = command_line.first_invalid(2)) {
    console.complain(argument_not_unicode(*i - 1));
    return false;
  }
  if (const auto i = find_line_break(job_arguments)) {
    console.complain(argument_holds_a_line_break(*i + 1));
    return false;
  }
  if (const auto i = find_backslash_joining_queue(job_arguments)) {
    console.complain(argument_ends_in_a_backslash(*i + 1));
    return false;
  }
  if (!drive) {
    console.complain(no_drive_c(why_no_drive));
    return false;
  }
  const std::string host_file = drive->file_path(str);
  if (const DriveC::FolderResult made = drive->make_parent_folders(host_file); made.error != 0) {
    console.complain(folder_not_made(made));
    return false;
  }
  const ReplaceResult result = replace_file(host_file, submit_description(job_arguments));
  if (!result.ok()) {
    console.complain(file_not_written(host_file, result));
    return false;
  }
  return true;
}

void show_pool_status(Console& console, const std::optional<DriveC>& drive,
                      const StartSignals& start_signals) {
  if (!drive) {
    console.complain(tool_without_drive_c(status_command));
    return;
  }
  const std::string host_command = drive->command_path(status_command);
  if (const int error = run_status_tool(host_command, start_signals)) {
    console.complain(tool_not_started(status_command, host_command, error));
  }
}

}  // namespace

// Exit status 0 for every complete run, overrun or not; 1 when the submit file
// was not written; 2 without a job time or with an option the program lacks.
int jobrunner_main(const CommandLine& command_line) try {
  // First, so that also the help's write fails with an error rather than
  // ending the program.
  const StartSignals start_signals = StartSignals::keep_running_when_writes_fail();
  const std::span<const char* const> arguments = command_line.arguments();
  if (const auto status = answer_without_a_run(arguments)) {
    return *status;  // a user asking for help has nothing written or run
  }
  Console console;
  const std::int16_t k = parse_job_time(arguments[1]);
  console.announce(k);  // shown before the file is written

  NoDriveC why_no_drive;
  const std::optional<DriveC> drive = DriveC::of_this_host(why_no_drive);
  const bool written = write_submit_file(console, drive, why_no_drive, command_line);

  pace(k, console);
  Console::flush();  // ours before the tool's, also when stdout is a file
  show_pool_status(console, drive, start_signals);
  return written ? 0 : 1;
} catch (const std::exception&) {
  // Only allocation throws here: memory exhausted, or a size beyond any that
  // can be had.
  write_error_line(error_line(stopped_for_memory()));
  return 1;
}

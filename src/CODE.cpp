// jobrunner: stands in for a test job on a Condor pool. It announces the job
// time, writes the job's submit description, lasts the job time from its own
// start, then shows the pool's state with the status tool.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <span>
#include <string>

#include "dos_path.h"
#include "file_replace.h"
#include "job_time.h"
#include "run_clock.h"
#include "status_tool.h"
#include "submit_description.h"

namespace {

void complain(const std::string& what, const char* why) {
  std::fprintf(stderr, "jobrunner: %s: %s\n", what.c_str(), why);
}

// Writes the submit file; says why not and returns false when it cannot.
bool write_submit_file(const std::optional<DriveC>& drive,
                       std::span<const char* const> job_arguments) {
  if (const auto i = find_line_break(job_arguments)) {
    complain("submit file not written",
             ("job argument " + std::to_string(*i + 1) + " holds a line break").c_str());
    return false;
  }
  if (!drive) {
    complain("submit file not written", "no drive C: folder: set JOBRUNNER_DRIVE_C or HOME");
    return false;
  }
  const std::string host_file = host_path(drive->folder, str);
  int error = make_parent_folders(*drive, host_file);
  if (error == 0) {
    error = replace_file(host_file, submit_description(job_arguments));
  }
  if (error != 0) {
    complain("cannot write " + host_file, std::strerror(error));
    return false;
  }
  return true;
}

void show_pool_status(const std::optional<DriveC>& drive) {
  if (!drive) {
    complain("cannot run " + std::string(status_command), "no drive C: folder");
    return;
  }
  const std::string host_command = host_command_path(drive->folder, status_command);
  if (const int error = run_status_tool(host_command)) {
    complain("cannot run " + std::string(status_command) + " as " + host_command,
             std::strerror(error));
  }
}

}  // namespace

// Exit status 0 for every complete run, overrun or not; 1 when the submit file
// was not written; 2 without a job time.
int main(int argc, char* argv[]) try {
  if (argc < 2) {
    std::fputs("usage: jobrunner job_time [job_argument ...]\n", stderr);
    return 2;
  }
  const std::int16_t k = parse_job_time(argv[1]);
  std::printf("Job Time: %d", k);
  std::fflush(stdout);  // shown before the file is written

  const std::optional<DriveC> drive =
      drive_c(std::getenv("JOBRUNNER_DRIVE_C"), std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  const std::span<const char* const> job_arguments(argv + 2, static_cast<std::size_t>(argc - 2));
  const bool written = write_submit_file(drive, job_arguments);

  pace(k);
  std::fflush(stdout);  // ours before the tool's, also when stdout is a file
  show_pool_status(drive);
  return written ? 0 : 1;
} catch (const std::exception& e) {
  complain("stopped", e.what());
  return 1;
}

// SPDX-License-Identifier: Apache-2.0
#include "usage.h"

#include <cstring>
#include <string>

#include "console.h"
#include "failure_line.h"

namespace {

// Answers command lines that need no run, judging by the first argument after the program's name.
// A job time hands control back with no value; otherwise the text goes to stdout through answer,
// or a usage error goes to stderr, and the caller gets an exit status. The usage line serves both
// the help and the error for a missing job time, which is why it carries no line end of its own.
constexpr std::string_view usage_line = "usage: jobrunner JOB_TIME [JOB_ARGUMENT...]";

// Starts with the line break that usage_line lacks and ends with a blank line, so that the
// platform's part can follow directly.
constexpr std::string_view help_of_both_platforms =
    "\n"
    "  or:  jobrunner --help\n"
    "  or:  jobrunner --version\n"
    "Stand in for a test job on a Condor pool: announce JOB_TIME, write the Condor\n"
    "submit file c:\\jorvu\\test23\\B_RIWA\\D_KLA1.submit with the JOB_ARGUMENTs on\n"
    "its Arguments line, last JOB_TIME seconds from the program's start, then show\n"
    "the pool with c:\\condor\\bin\\condor_status.exe.\n"
    "\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "Any other first argument is the JOB_TIME, a whole number of seconds (text\n"
    "without digits counts as 0), unless it starts with '-' and no digit follows:\n"
    "that is refused as an unrecognized option.\n"
    "\n"
    "Exit status: 0 when the run reaches its end, also after an overrun; 1 when\n"
    "the submit file was not written; 2 without a JOB_TIME or with an unrecognized\n"
    "option.\n"
    "\n";

constexpr std::string_view version = "jobrunner " JOBRUNNER_VERSION "\n" JOBRUNNER_COPYRIGHT
                                     "\n"
                                     "Licensed under the Apache License, Version 2.0:\n"
                                     "<https://www.apache.org/licenses/LICENSE-2.0>\n";

// Reading argument[1] is within bounds even for "-", where it is the terminating null. So "-" and
// "-x5" are options, while "-5" and an empty argument are not.
bool is_option(const char* argument) {
  return argument[0] == '-' && !(argument[1] >= '0' && argument[1] <= '9');
}

// A stdout that cannot take the text fails the command, as it does any
// program's; a reader that went away has chosen not to read.
int answer(Message message, std::string_view text) {
  // The failure is told on stderr, as stdout has just refused the text, and status 1 sets it apart
  // from the usage errors' 2.
  if (const int error = write_out(text); error != 0) {
    write_error_line(error_line(message_not_written(message, error)));
    return 1;
  }
  return 0;
}

}  // namespace

std::optional<int> answer_without_a_run(std::span<const char* const> arguments) {
  // Element 0 is the program's name, so a job time needs at least two elements; an empty span is
  // caught here too.
  if (arguments.size() < 2) {
    write_error_line(missing_job_time(usage_line));
    return 2;
  }
  const char* const first = arguments[1];
  if (!is_option(first)) {
    return std::nullopt;
  }
  if (std::strcmp(first, "--help") == 0) {
    std::string help(usage_line);
    help += help_of_both_platforms;
    help += help_of_this_platform;
    return answer(Message::help, help);
  }
  if (std::strcmp(first, "--version") == 0) {
    return answer(Message::version, version);
  }
  // What gets here starts with '-' and is neither known option, such as "-h" or a lone "-".
  write_error_line(unrecognized_option(first));
  return 2;
}

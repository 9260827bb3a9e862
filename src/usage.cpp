// SPDX-License-Identifier: Apache-2.0
#include "usage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const char usage[] =
    "usage: jobrunner job_time [job_argument ...]\n"
    "       jobrunner --help | --version\n"
    "\n"
    "Announces the job time, writes the Condor submit file\n"
    "c:\\jorvu\\test23\\B_RIWA\\D_KLA1.submit with the job arguments on its\n"
    "Arguments line, lasts job_time seconds from its own start, then shows the\n"
    "pool with c:\\condor\\bin\\condor_status.exe. On Windows drive C: is the real\n"
    "one; on Linux it is $JOBRUNNER_DRIVE_C, else $XDG_DATA_HOME/jobrunner/drive_c\n"
    "(~/.local/share/jobrunner/drive_c). See the manual: man jobrunner.\n";

// Joined at compile time, so the macro must expand to a string literal.
const char version[] = "jobrunner " JOBRUNNER_VERSION "\n";

}  // namespace

std::optional<int> answer_help_or_version(std::span<const char* const> arguments) {
  // The program's name is counted, so 2 means one argument: "--help" with anything after it is not
  // answered here.
  if (arguments.size() != 2) {
    return std::nullopt;
  }
  const char* text = std::strcmp(arguments[1], "--help") == 0      ? usage
                     : std::strcmp(arguments[1], "--version") == 0 ? version
                                                                   : nullptr;
  if (text == nullptr) {
    return std::nullopt;
  }
  // A stdout that cannot take the text fails the run, as it does any program's.
  if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0) {
    // Also reached when only the flush fails: fputs may merely fill the buffer, and a full disk
    // then shows first in fflush. The + 2 skips the two dashes, so the message reads "help not
    // written" or "version not written".
    std::fprintf(stderr, "jobrunner: %s not written: %s\n", arguments[1] + 2, std::strerror(errno));
    return 1;
  }
  return 0;
}

// SPDX-License-Identifier: Apache-2.0
#include "usage.h"

// Ends the --help text on POSIX; usage.h's extern declaration gives this constant its external
// linkage.
const std::string_view help_of_this_platform =
    "Drive C: is the folder $JOBRUNNER_DRIVE_C where that is set and not empty,\n"
    "else $XDG_DATA_HOME/jobrunner/drive_c (~/.local/share/jobrunner/drive_c).\n"
    "\n"
    "Full documentation: man jobrunner\n";

// SPDX-License-Identifier: Apache-2.0
#include "usage.h"

// Ends the --help text on Windows, after the part both platforms share.
const std::string_view help_of_this_platform =
    "Drive C: is the real one.\n"
    "\n"
    "Full documentation: jobrunner.txt, which the zip holds beside jobrunner.exe\n";

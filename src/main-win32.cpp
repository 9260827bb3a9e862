// SPDX-License-Identifier: Apache-2.0
#include "jobrunner_main.h"

// Windows' entry for UTF-16 arguments (linked with -municode): the C runtime
// splits the command line for it.
int wmain(int argc, wchar_t* argv[]) { return jobrunner_main(CommandLine(argc, argv)); }

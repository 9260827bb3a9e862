// SPDX-License-Identifier: Apache-2.0
#include "jobrunner_main.h"

// The run's result becomes the process's exit status.
int main(int argc, char* argv[]) { return jobrunner_main(CommandLine(argc, argv)); }

// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "command_line.h"

// The run (CODE.cpp), given the command line by the platform's entry: main
// on Linux, wmain on Windows (main-*.cpp).
int jobrunner_main(const CommandLine& command_line);

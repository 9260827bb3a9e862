// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

#include "signals.h"

// The pool status command as the DOS installation knew it.
inline constexpr std::string_view status_command = "c:\\condor\\bin\\condor_status.exe";

// Starts the program at host_path with no arguments and no shell or command
// interpreter between, sharing the console, the environment and the standard
// streams, and waits for it to end. Ctrl-C meanwhile ends the tool and not the
// run. The tool starts with the signal dispositions and the blocked signals
// the program was given. Its exit status is of no interest. Returns 0 once the
// tool has ended, or the system's error code for what kept it from starting.
int run_status_tool(const std::string& host_path, const StartSignals& start_signals);

#pragma once

#include <string>
#include <string_view>

// The pool status command as the DOS installation knew it.
inline constexpr std::string_view status_command = "c:\\condor\\bin\\condor_status.exe";

// Starts the program at host_path with no arguments and no shell between,
// sharing stdin, stdout, stderr and the environment, and waits for it to end.
// Like system(), it ignores SIGINT and SIGQUIT meanwhile, so Ctrl-C ends the
// tool and not the run. The tool's exit status is of no interest. Returns 0
// once the tool has ended, or the errno that kept it from starting.
int run_status_tool(const std::string& host_path);

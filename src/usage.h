// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <span>
#include <string_view>

// The command lines that start no run. A first argument that starts with '-'
// not followed by a digit is an option, never a job time (a job time such as
// "-5" is one still): --help prints the help and --version the version on
// stdout, whatever follows, and do nothing else; any other option, and a
// command line without a job time, is a usage error on stderr. Returns the
// exit status then, and nothing for a command line whose first argument is a
// job time.
std::optional<int> answer_without_a_run(std::span<const char* const> arguments);

// What the help says of this platform: where drive C: is, and where the
// manual is (usage-posix.cpp, usage-win32.cpp).
extern const std::string_view help_of_this_platform;

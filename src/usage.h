// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <span>

// A run whose one argument is exactly --help or --version prints the usage or
// the version on stdout and does nothing else: no file is written and no tool
// is run. Returns its exit status then, and nothing for every other command
// line, whose first argument is a job time.
std::optional<int> answer_help_or_version(std::span<const char* const> arguments);

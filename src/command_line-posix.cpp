// SPDX-License-Identifier: Apache-2.0
#include <cstddef>

#include "command_line.h"

// Only a view of argv, which must outlive this object.
CommandLine::CommandLine(int argc, char* argv[])
    : arguments_(argv, static_cast<std::size_t>(argc)) {}

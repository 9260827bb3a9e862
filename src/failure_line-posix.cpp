// SPDX-License-Identifier: Apache-2.0
#include <cerrno>
#include <cstring>

#include "failure_line.h"

std::string system_error_text(int code, std::string_view) { return std::strerror(code); }

const int out_of_memory = ENOMEM;

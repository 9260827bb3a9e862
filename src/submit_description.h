// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The submit file's place on drive C:, as the Condor tools on DOS knew it.
inline constexpr std::string_view str = "c:\\jorvu\\test23\\B_RIWA\\D_KLA1.submit";

// The whole file: the twelve lines, CR LF after each but the last ("queue").
// Line 11 is "Arguments =" and then a blank and each job argument, copied as
// it came, neither quoted nor escaped.
std::string submit_description(std::span<const char* const> job_arguments);

// The index of the first job argument holding a CR or LF, which would start a
// line of its own in the file (another "queue", another "executable").
std::optional<std::size_t> find_line_break(std::span<const char* const> job_arguments);

// The index of the job argument whose backslash would end line 11 once
// Condor has trimmed the line's trailing white space (blanks, tabs, vertical
// tabs, form feeds): Condor reads such a backslash as joining the next line,
// "queue", to line 11, and the file would queue nothing.
std::optional<std::size_t> find_backslash_joining_queue(std::span<const char* const> job_arguments);

// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "dos_path.h"
#include "replace/replace.h"

// The words of every error line the program writes, and nowhere else: each
// line is made here from what the failed step told (its value, the step, the
// object), never from a second look at the disk.

// An error line as its two parts: what failed, naming the step and its object
// ("cannot make folder DIR", "cannot rename NEW to FILE"), and why, the
// system's words or what the step found.
struct FailureLine {
  std::string what;
  std::string why;
};

// The line as stderr shows it: "jobrunner: WHAT: WHY" and a line break
// ("jobrunner: WHAT" where there is no why).
std::string error_line(const FailureLine& line);

// The system's words for an error code (errno on Linux, GetLastError on
// Windows), on one line. Windows' texts may name "%1", the file or program
// the error is about: `subject` stands there.
std::string system_error_text(int code, std::string_view subject);
// The system's code for memory exhausted.
extern const int out_of_memory;

// The submit file's lines: a job argument refused (numbered from 1), no
// drive C:, a folder of the file's that could not be made, the file not
// written at host_file.
FailureLine argument_not_unicode(std::size_t number);
FailureLine argument_holds_a_line_break(std::size_t number);
// Line 11 would end in this argument's backslash, once Condor has trimmed its
// trailing blanks: Condor would join the next line, "queue", to it.
FailureLine argument_ends_in_a_backslash(std::size_t number);
FailureLine no_drive_c(const NoDriveC& why);
FailureLine folder_not_made(const DriveC::FolderResult& result);
FailureLine file_not_written(const std::string& host_file, const ReplaceResult& result);

// The status tool not run: without a drive C:, or its start failed with
// `error` (host_command is where it was looked for on this host).
FailureLine tool_without_drive_c(std::string_view command);
FailureLine tool_not_started(std::string_view command, const std::string& host_command, int error);

// A text that stdout could not take, with the system's code for why (errno
// on Linux, GetLastError on Windows).
enum class Message { announcement, overrun, help, version };
FailureLine message_not_written(Message message, int error);

// A command line without a run: no job time (after the usage line), or a
// first argument that is an option but none of the program's. Each ends
// with the line that points to --help.
std::string missing_job_time(std::string_view usage_line);
std::string unrecognized_option(std::string_view option);

// A run stopped before its end, for want of memory.
FailureLine stopped_for_memory();

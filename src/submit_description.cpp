// SPDX-License-Identifier: Apache-2.0
#include "submit_description.h"

#include <array>
#include <cstring>

#ifndef JOBRUNNER_EXECUTE_MACHINE
#error "JOBRUNNER_EXECUTE_MACHINE names the execute machine; the build sets it"
#endif

namespace {

// The fixed lines of a vanilla-universe job pinned to slot 1 of one execute
// machine. Line 3 carries the machine name, line 11 the job arguments.
constexpr std::string_view s1 = "universe = vanilla";
constexpr std::string_view s2 = "executable = c:\\jorvu\\Test23\\queuetest.bat";
constexpr std::string_view s3 = "requirements = (Name == \"slot1@" JOBRUNNER_EXECUTE_MACHINE "\")";
constexpr std::string_view s4 = "output = D_KLA1.out";
constexpr std::string_view s5 = "error = D_KLA1.error";
constexpr std::string_view s6 = "log = D_KLA1.log";
constexpr std::string_view s7 = "notification = never";
constexpr std::string_view s8 = "should_transfer_files = YES";
constexpr std::string_view s9 = "when_to_transfer_output = ON_EXIT";
constexpr std::string_view s10 = "transfer_input_files = c:\\jorvu\\test8\\multiplication.exe";
// No blank stands at the end: append_arguments puts one before each argument, so a job without
// arguments gets exactly "Arguments =".
constexpr std::string_view s11_start = "Arguments =";
constexpr std::string_view s12 = "queue";

constexpr std::array<std::string_view, 10> lines_before_arguments = {s1, s2, s3, s4, s5,
                                                                     s6, s7, s8, s9, s10};
constexpr std::string_view line_end = "\r\n";

// Must count what append_arguments adds after s11_start, one blank and the bytes of each argument:
// "in1" and "in2" give 4 + 4 = 8.
std::size_t arguments_size(std::span<const char* const> job_arguments) {
  std::size_t size = 0;
  for (const char* argument : job_arguments) {
    size += 1 + std::strlen(argument);
  }
  return size;
}

void append_arguments(std::string& out, std::span<const char* const> job_arguments) {
  out += s11_start;
  for (const char* argument : job_arguments) {
    out += ' ';
    out += argument;
  }
}

}  // namespace

std::string submit_description(std::span<const char* const> job_arguments) {
  std::size_t size =
      s11_start.size() + arguments_size(job_arguments) + line_end.size() + s12.size();
  for (std::string_view line : lines_before_arguments) {
    size += line.size() + line_end.size();
  }
  // Built in one piece of storage: line 11 may hold a megabyte of arguments.
  std::string text;
  text.reserve(size);
  for (std::string_view line : lines_before_arguments) {
    text += line;
    text += line_end;
  }
  append_arguments(text, job_arguments);
  text += line_end;
  text += s12;
  return text;
}

std::optional<std::size_t> find_line_break(std::span<const char* const> job_arguments) {
  for (std::size_t i = 0; i < job_arguments.size(); ++i) {
    if (std::strpbrk(job_arguments[i], "\r\n") != nullptr) {
      return i;
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> find_backslash_joining_queue(
    std::span<const char* const> job_arguments) {
  // What Condor trims: isspace() in the C locale, less the line breaks that
  // no argument holds.
  constexpr std::string_view trimmed = " \t\v\f";
  // The test comes before the decrement, so the body sees size - 1 down to 0, and an empty span
  // ends the loop without the unsigned index wrapping.
  for (std::size_t i = job_arguments.size(); i-- > 0;) {
    const std::string_view argument = job_arguments[i];
    const std::size_t last = argument.find_last_not_of(trimmed);
    // An argument that is empty or holds only trimmed characters leaves the line's end to the one
    // before it: for "a\" followed by " " the loop goes on and returns 0.
    if (last != std::string_view::npos) {
      return argument[last] == '\\' ? std::optional(i) : std::nullopt;
    }
  }
  return std::nullopt;
}

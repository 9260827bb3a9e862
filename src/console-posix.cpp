// SPDX-License-Identifier: Apache-2.0
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "console.h"

// On this platform errno alone tells why a write failed, so its code passes through unchanged and
// there is no second error record to clear; device and inode tell one terminal from two.
bool stdout_and_stderr_share_a_terminal() {
  struct stat out {};
  struct stat err {};
  return isatty(STDOUT_FILENO) == 1 && isatty(STDERR_FILENO) == 1 &&
         fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 &&
         out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

bool reader_went_away(int error) { return error == EPIPE; }

void forget_write_failure() {}

int system_error_of_write(int error) { return error; }

void write_error_line(std::string_view line) { std::fwrite(line.data(), 1, line.size(), stderr); }

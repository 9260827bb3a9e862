// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "console.h"
#include "wide_text.h"

bool stdout_and_stderr_share_a_terminal() {
  // A process has one console at most: both on a console means the same one.
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0 &&
         GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

// The C library keeps the system's error of its last failed write in
// _doserrno: ERROR_NO_DATA where the pipe's reader has closed it (which it
// calls EINVAL), ERROR_BROKEN_PIPE where the pipe has gone.
bool reader_went_away(int error) {
  return error == EPIPE || _doserrno == ERROR_NO_DATA || _doserrno == ERROR_BROKEN_PIPE;
}

void forget_write_failure() { _doserrno = 0; }

int system_error_of_write(int error) {
  if (_doserrno != 0) {
    return static_cast<int>(_doserrno);
  }
  // The C library's own refusals, before any system call.
  switch (error) {
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOSPC:
      return ERROR_DISK_FULL;
    default:
      return ERROR_WRITE_FAULT;
  }
}

void write_error_line(std::string_view line) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(err, &mode) != 0) {
    std::wstring wide = widen(line);
    for (std::size_t at = wide.find(L'\n'); at != std::wstring::npos;
         at = wide.find(L'\n', at + 2)) {
      wide.insert(at, 1, L'\r');
    }
    DWORD written = 0;
    WriteConsoleW(err, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
}

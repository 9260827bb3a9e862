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

std::string system_error_text(int code, std::string_view subject) {
  wchar_t* text = nullptr;
  const DWORD size = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = size > 0 ? narrow(std::wstring_view(text, size)) : std::string();
  LocalFree(text);
  // FormatMessageW's own filling of inserts is unsafe for system messages, so
  // they are left as they are and filled here.
  for (std::size_t at = message.find("%1"); at != std::string::npos;
       at = message.find("%1", at + subject.size())) {
    message.replace(at, 2, subject);
  }
  // System messages end with CR LF; the error line is one line.
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  return message.empty() ? "error " + std::to_string(code) : message;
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

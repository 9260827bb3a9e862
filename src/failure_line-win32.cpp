// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include "failure_line.h"
#include "wide_text.h"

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

const int out_of_memory = ERROR_NOT_ENOUGH_MEMORY;

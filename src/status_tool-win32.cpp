// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include "signals.h"
#include "status_tool.h"
#include "unique_handle.h"
#include "wide_text.h"

// The command text is fixed, so the program is started directly by its
// path: no cmd.exe stands between to read anything into it.
int run_status_tool(const std::string& host_path, const StartSignals& start_signals) {
  const InterruptsOutlived outlived(start_signals);
  const std::wstring application = widen(host_path);
  std::wstring command_line = L"\"" + application + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // Handles are inherited so that the tool writes where stdout and stderr go.
  if (CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                     nullptr, &startup, &process) == 0) {
    return static_cast<int>(GetLastError());
  }
  const UniqueHandle thread(process.hThread);
  const UniqueHandle tool(process.hProcess);
  WaitForSingleObject(tool.get(), INFINITE);
  return 0;
}

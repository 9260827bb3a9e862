// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include "status_tool.h"
#include "wide_text.h"

namespace {

// Ctrl-C and Ctrl-Break reach every process on the console: the tool ends by
// them, and the run goes on.
BOOL WINAPI outlive_interrupts(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

// Installs the handler for its lifetime. A handler function, unlike
// SetConsoleCtrlHandler(NULL, TRUE), is not inherited by the tool.
class InterruptsOutlived {
 public:
  InterruptsOutlived() { SetConsoleCtrlHandler(outlive_interrupts, TRUE); }
  InterruptsOutlived(const InterruptsOutlived&) = delete;
  InterruptsOutlived& operator=(const InterruptsOutlived&) = delete;
  ~InterruptsOutlived() { SetConsoleCtrlHandler(outlive_interrupts, FALSE); }
};

}  // namespace

// The command text is fixed, so the program is started directly by its
// path: no cmd.exe stands between to read anything into it.
int run_status_tool(const std::string& host_path, const StartSignals&) {
  const InterruptsOutlived outlived;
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
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 0;
}

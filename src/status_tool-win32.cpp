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
  // The tool writes where the run's stdout and stderr go, also where those
  // are no console's: a console program given no handles writes to a console.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  // A run without a console gives the tool none either: Windows would open a
  // console window for it, and one without a window (CREATE_NO_WINDOW) costs
  // a console host process of its own, more than all the run's other work
  // under Wine, while the handles above already take its output where the
  // run's goes.
  const DWORD flags = GetConsoleCP() == 0 ? DETACHED_PROCESS : 0;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
                     nullptr, nullptr, &startup, &process) == 0) {
    return static_cast<int>(GetLastError());
  }
  const UniqueHandle thread(process.hThread);
  const UniqueHandle tool(process.hProcess);
  WaitForSingleObject(tool.get(), INFINITE);
  return 0;
}

// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include <chrono>

#include "end_to_end.h"
#include "wide_text.h"

namespace fs = std::filesystem;

namespace {

// A path of the Linux build tree, as Wine's drive Z: shows it.
std::wstring windows_path(const std::string& path) {
  std::wstring wide = widen(path);
  if (!wide.empty() && wide.front() == L'/') {
    wide.insert(0, L"Z:");
  }
  for (wchar_t& c : wide) {
    c = c == L'/' ? L'\\' : c;
  }
  return wide;
}

// An argument quoted so that the C runtime splits it back out unchanged.
std::wstring quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring out = L"\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    for (; i < argument.size() && argument[i] == L'\\'; ++i) {
      ++backslashes;
    }
    if (i == argument.size()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (argument[i] == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    out += argument[i];
  }
  return out + L"\"";
}

HANDLE inheritable_file(const std::wstring& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

const std::string EndToEnd::line_break = "\r\n";

EndToEnd::EndToEnd() {
  std::error_code ignored;
  fs::remove_all(drive() / "jorvu", ignored);
  fs::remove_all(drive() / "condor", ignored);
}

fs::path EndToEnd::drive() const { return "C:/"; }

std::string EndToEnd::submit_file_named() const {
  return "c:\\jorvu\\test23\\B_RIWA\\D_KLA1.submit";
}

std::string EndToEnd::cannot_run_tool() const {
  return "jobrunner: cannot run c:\\condor\\bin\\condor_status.exe: ";
}

void EndToEnd::install_status_tool(const std::string& program) const {
  fs::create_directories(drive() / "condor/bin");
  fs::copy_file(fs::path(windows_path(program)), drive() / "condor/bin/condor_status.exe",
                fs::copy_options::overwrite_existing);
}

RunResult EndToEnd::run(const std::vector<std::string>& arguments) const {
  const TemporaryFolder capture;
  const std::wstring out_path = (capture.path() / "out").wstring();
  const std::wstring err_path = (capture.path() / "err").wstring();
  const std::wstring program = windows_path(JOBRUNNER_PATH);
  std::wstring command_line = quoted(program);
  for (const std::string& argument : arguments) {
    command_line += L" " + quoted(widen(argument));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inheritable_file(L"NUL", GENERIC_READ, OPEN_EXISTING);
  startup.hStdOutput = inheritable_file(out_path, GENERIC_WRITE, CREATE_ALWAYS);
  startup.hStdError = inheritable_file(err_path, GENERIC_WRITE, CREATE_ALWAYS);
  PROCESS_INFORMATION process{};
  const auto started = std::chrono::steady_clock::now();
  const BOOL created = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                      0, nullptr, nullptr, &startup, &process);
  CloseHandle(startup.hStdInput);
  CloseHandle(startup.hStdOutput);
  CloseHandle(startup.hStdError);
  RunResult result;
  if (created == 0) {
    ADD_FAILURE() << "cannot start " << JOBRUNNER_PATH << ": error " << GetLastError();
    return result;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  DWORD exit_code = 0;
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  result.exit_status = static_cast<int>(exit_code);
  result.out = read_file(capture.path() / "out");
  result.err = read_file(capture.path() / "err");
  return result;
}

// SPDX-License-Identifier: Apache-2.0
#include "windows_process.h"

#include <gtest/gtest.h>

#include <utility>

#include "wait_bound.h"
#include "wide_text.h"

namespace {

// Opens the files that a started program gets as its standard streams. The handle is marked
// inheritable here, and start() passes TRUE for CreateProcessW's handle inheritance; without both,
// the child could not use it. Sharing both reads and writes lets a test open an output file while
// the program still holds it.
HANDLE inheritable_file(const std::wstring& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

// An absolute path gets the drive first, then every slash is turned: "/tmp/a" becomes "Z:/tmp/a",
// then "Z:\tmp\a". A relative or empty path gets no drive.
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

// An empty argument must be quoted, or it would vanish from the command line. Backslashes are
// special only before a quote, so a run of them is counted first and written once what follows it
// is known: a\"b becomes "a\\\"b", its one backslash doubled and one more added for the quote.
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

std::wstring command_line_of(const std::wstring& program,
                             const std::vector<std::wstring>& arguments) {
  std::wstring line = quoted(program);
  for (const std::wstring& argument : arguments) {
    line += L" " + quoted(argument);
  }
  return line;
}

ChildProcess::ChildProcess(const std::wstring& program, std::wstring command_line,
                           const std::filesystem::path& out, const std::filesystem::path& err,
                           bool held) {
  const HANDLE out_file = inheritable_file(out.empty() ? L"NUL" : out.wstring(), GENERIC_WRITE,
                                           out.empty() ? OPEN_EXISTING : CREATE_ALWAYS);
  const HANDLE err_file = inheritable_file(err.empty() ? L"NUL" : err.wstring(), GENERIC_WRITE,
                                           err.empty() ? OPEN_EXISTING : CREATE_ALWAYS);
  start(program, command_line, out_file, err_file, held ? CREATE_SUSPENDED : 0);
  // The child has inherited its own copies, so these can be closed even while it is held.
  CloseHandle(out_file);
  CloseHandle(err_file);
}

ChildProcess::ChildProcess(const std::wstring& program, std::wstring command_line, HANDLE out,
                           HANDLE err, DWORD flags) {
  start(program, command_line, out, err, flags);
}

void ChildProcess::start(const std::wstring& program, std::wstring& command_line, HANDLE out,
                         HANDLE err, DWORD flags) {
  // What a wait that timed out names: the command line, its start at most.
  constexpr std::size_t shown = 200;
  // Taken before the start, as CreateProcessW may write to the command line's buffer.
  what_ = narrow(std::wstring_view(command_line).substr(0, shown)) +
          (command_line.size() > shown ? " ..." : "");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inheritable_file(L"NUL", GENERIC_READ, OPEN_EXISTING);
  startup.hStdOutput = out;
  startup.hStdError = err;
  // A loaded Wine fails a start now and then for a moment (ERROR_INTERNAL_ERROR
  // among others); that is the test's own start, not the program's run, so it
  // is tried again, for about two seconds at most.
  for (int attempt = 0; attempt < 20 && process_ == nullptr; ++attempt) {
    // Only retries pause: 20 attempts make 19 pauses of 100 ms, 1.9 s in all.
    if (attempt > 0) {
      Sleep(100);
    }
    PROCESS_INFORMATION process{};
    if (CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                       nullptr, &startup, &process) != 0) {
      thread_ = process.hThread;
      process_ = process.hProcess;
      // Clears the error that an earlier failed attempt left.
      start_error_ = 0;
    } else {
      start_error_ = GetLastError();
    }
  }
  CloseHandle(startup.hStdInput);
}

// The source is left with null handles, so its destructor neither waits nor closes anything.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : process_(std::exchange(other.process_, nullptr)),
      thread_(std::exchange(other.thread_, nullptr)),
      start_error_(other.start_error_),
      what_(std::move(other.what_)) {}

ChildProcess::~ChildProcess() {
  if (process_ != nullptr) {
    // A program still held would never end, and wait() would run into its time-out.
    resume();
    wait();
    CloseHandle(thread_);
    CloseHandle(process_);
  }
}

void ChildProcess::resume() {
  if (thread_ != nullptr) {
    ResumeThread(thread_);
  }
}

// Windows counts suspensions, so each call needs a resume() of its own.
void ChildProcess::suspend() {
  if (thread_ != nullptr) {
    SuspendThread(thread_);
  }
}

bool ChildProcess::ended_within(DWORD milliseconds) {
  // A program that never started counts as ended.
  return process_ == nullptr || WaitForSingleObject(process_, milliseconds) == WAIT_OBJECT_0;
}

DWORD ChildProcess::wait() {
  if (process_ == nullptr) {
    return static_cast<DWORD>(-1);
  }
  if (WaitForSingleObject(process_, program_wait_seconds * 1000) == WAIT_TIMEOUT) {
    ADD_FAILURE() << "timed out after " << program_wait_seconds << " s waiting for " << what_
                  << " to end; ended it";
    // Ended before the exit code is read, so a timed-out program yields terminate()'s 9.
    terminate();
  }
  DWORD exit_code = 0;
  GetExitCodeProcess(process_, &exit_code);
  return exit_code;
}

void ChildProcess::terminate() {
  if (process_ != nullptr) {
    TerminateProcess(process_, 9);
    // TerminateProcess only begins the ending; this waits until it is complete.
    WaitForSingleObject(process_, INFINITE);
  }
}

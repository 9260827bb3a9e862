// SPDX-License-Identifier: Apache-2.0
#pragma once

// Windows programs started from the tests under Wine with an exact UTF-16
// command line (Windows only).

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "no_copy.h"

// A path of the Linux build tree, as Wine's drive Z: shows it.
std::wstring windows_path(const std::string& path);

// An argument quoted so that the C runtime splits it back out unchanged.
std::wstring quoted(const std::wstring& argument);

// The program, quoted, and each argument quoted, as one command line.
std::wstring command_line_of(const std::wstring& program,
                             const std::vector<std::wstring>& arguments);

// One started program. stdin is NUL; stdout and stderr go to the files named,
// or to NUL. A program started held runs once resumed, so that many can start
// at one moment. It is waited for when the object goes.
class ChildProcess : NoCopy {
 public:
  ChildProcess(const std::wstring& program, std::wstring command_line,
               const std::filesystem::path& out = {}, const std::filesystem::path& err = {},
               bool held = false);
  // The same with stdout and stderr the inheritable handles given (the
  // caller's, which it closes), started with CreateProcessW's `flags`.
  ChildProcess(const std::wstring& program, std::wstring command_line, HANDLE out, HANDLE err,
               DWORD flags);
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ~ChildProcess();

  bool started() const { return process_ != nullptr; }
  DWORD start_error() const { return start_error_; }  // GetLastError where it did not start
  void resume();
  // Holds it where it is, until resume().
  void suspend();
  // Whether it ends within `milliseconds`.
  bool ended_within(DWORD milliseconds);
  // Waits for it to end and returns its exit code. The wait is bounded
  // (wait_bound.h): one that timed out says so, with what it waited for,
  // and the program is ended.
  DWORD wait();
  // Ends it at once, as TerminateProcess does, and waits until it has gone.
  void terminate();

 private:
  void start(const std::wstring& program, std::wstring& command_line, HANDLE out, HANDLE err,
             DWORD flags);

  HANDLE process_ = nullptr;
  HANDLE thread_ = nullptr;
  DWORD start_error_ = 0;
  std::string what_;  // the command line, for what a wait says
};

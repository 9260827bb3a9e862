// SPDX-License-Identifier: Apache-2.0
// Where a run's output goes when it is started without a console, as
// schedulers and services start programs, and when the reader of its stdout
// has gone.

#include <windows.h>

#include <string>
#include <vector>

#include "failure_line.h"
#include "program_fixture.h"
#include "wide_text.h"

namespace {

// Starts the program with its stdout and stderr redirected to files or a pipe, waits for it, then
// compares the exit status and what was captured. The handles are made inheritable so that the
// child can use them, and the test closes its own copies once the child is started. One test
// varies the console the child gets, the other takes the pipe's reader away first.
HANDLE inheritable_output(const std::filesystem::path& path) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::wstring command_line(const std::vector<std::wstring>& arguments) {
  return command_line_of(windows_path(JOBRUNNER_PATH), arguments);
}

// Runs the built program with these handles as its stdout and stderr, which
// it closes here once the program holds them; returns the exit status.
DWORD run_with(const std::wstring& argument, HANDLE out, HANDLE err) {
  ChildProcess run(windows_path(JOBRUNNER_PATH), command_line({argument}), out, err, 0);
  CloseHandle(out);
  CloseHandle(err);
  EXPECT_TRUE(run.started()) << "error " << run.start_error();
  return run.started() ? run.wait() : ~DWORD{0};
}

TEST_F(EndToEnd, StatusToolWritesWhereTheRunsStdoutGoesWithOrWithoutAConsole) {
  install_marker_tool();
  const struct {
    const char* how;
    DWORD flags;
  } cases[] = {
      {"the test's own console, if any", 0},
      {"no console (DETACHED_PROCESS)", DETACHED_PROCESS},
      {"a console without a window (CREATE_NO_WINDOW)", CREATE_NO_WINDOW},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case, so that output of one can't pass for another's.
    const TemporaryFolder capture;
    const HANDLE out = inheritable_output(capture.path() / "out");
    const HANDLE err = inheritable_output(capture.path() / "err");
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    ASSERT_NE(err, INVALID_HANDLE_VALUE);
    DWORD exit_status = 0;
    {
      ChildProcess run(windows_path(JOBRUNNER_PATH), command_line({L"0"}), out, err, c.flags);
      // Closed before the assertion below, which returns from the test on failure and would leave
      // them open.
      CloseHandle(out);
      CloseHandle(err);
      ASSERT_TRUE(run.started()) << c.how << ": error " << run.start_error();
      exit_status = run.wait();
    }
    EXPECT_EQ(exit_status, 0U) << c.how;
    // The marker comes from the installed tool, so finding it in this file shows that the tool
    // wrote to the run's stdout.
    EXPECT_EQ(read_file(capture.path() / "out"), "Job Time: 0" + marker()) << c.how;
    EXPECT_EQ(read_file(capture.path() / "err"), "") << c.how;
  }
}

// A reader that went away has chosen not to read: nothing is said of it, for
// a run's messages and for the help and the version alike.
TEST_F(EndToEnd, ReaderOfStdoutThatWentAwayIsNotToldOf) {
  install_marker_tool();
  for (const std::wstring& job_time : {std::wstring(L"0"), std::wstring(L"-3"),
                                       std::wstring(L"--help"), std::wstring(L"--version")}) {
    const TemporaryFolder capture;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE reader = nullptr;
    HANDLE writer = nullptr;
    ASSERT_NE(CreatePipe(&reader, &writer, &inherit, 0), 0);
    CloseHandle(reader);
    const HANDLE err = inheritable_output(capture.path() / "err");
    ASSERT_NE(err, INVALID_HANDLE_VALUE);
    EXPECT_EQ(run_with(job_time, writer, err), 0U) << narrow(job_time);
    EXPECT_EQ(read_file(capture.path() / "err"), "") << narrow(job_time);
  }
}

// Any other failure of the help's or the version's write says Windows' own
// words, as every other line does: here a stdout opened for reading only.
TEST_F(EndToEnd, HelpThatStdoutCannotTakeSaysWindowsWords) {
  for (const std::wstring& option : {std::wstring(L"--help"), std::wstring(L"--version")}) {
    const TemporaryFolder capture;
    write_file(capture.path() / "out", "");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE out = CreateFileW((capture.path() / "out").wstring().c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    const HANDLE err = inheritable_output(capture.path() / "err");
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    ASSERT_NE(err, INVALID_HANDLE_VALUE);
    const std::string what = narrow(option).substr(2);
    EXPECT_EQ(run_with(option, out, err), 1U) << what;
    EXPECT_EQ(read_file(capture.path() / "err"),
              "jobrunner: " + what + " not written: " + system_error_text(ERROR_ACCESS_DENIED, {}) +
                  line_break)
        << what;
  }
}

}  // namespace

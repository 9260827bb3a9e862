// SPDX-License-Identifier: Apache-2.0
// What a Windows console shows that Wine cannot: the tests run the program
// with its streams on files, and Wine starts it with no console of its own.

#include <gtest/gtest.h>

namespace {

TEST(WindowsConsole, CtrlCWhileTheToolRunsEndsTheToolNotTheRun) {
  GTEST_SKIP() << "Wine cannot show it: a program started with its streams on files has no "
                  "console, so there is no Ctrl-C to send (GenerateConsoleCtrlEvent needs one)";
}

TEST(WindowsConsole, ErrorLineStartsALineOfItsOwnOnTheConsole) {
  GTEST_SKIP() << "Wine cannot show it: GetConsoleMode fails on Wine's redirected streams, "
                  "so stdout and stderr are never one console in these tests";
}

}  // namespace

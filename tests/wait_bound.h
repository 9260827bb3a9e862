// SPDX-License-Identifier: Apache-2.0
#pragma once

// How long a test waits for a program it started to end (or, started
// stopped, to stop) before it says that it timed out and what it waited for,
// and ends the program: far beyond any run's own time, also on a machine
// under heavy load, and within ctest's time-out for one test, so that the
// test's own words say what hung.
inline constexpr int program_wait_seconds = 60;

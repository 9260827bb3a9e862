// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include "run_clock.h"
#include "unique_handle.h"

namespace {

// Windows 10 1803's flag; older headers lack it, older systems refuse it.
constexpr DWORD high_resolution_timer = 0x00000002;

}  // namespace

std::int64_t monotonic_nanoseconds() {
  LARGE_INTEGER frequency{};
  LARGE_INTEGER counter{};
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  // Split into whole seconds first: counter * 1e9 would overflow.
  const std::int64_t seconds = counter.QuadPart / frequency.QuadPart;
  const std::int64_t rest = counter.QuadPart % frequency.QuadPart;
  return seconds * nanoseconds_per_second + rest * nanoseconds_per_second / frequency.QuadPart;
}

void sleep_until(std::int64_t deadline) {
  // A high-resolution timer where Windows has one (10 1803 and later), so the
  // wait does not end up to a scheduler tick late; a plain one elsewhere.
  UniqueHandle timer(
      CreateWaitableTimerExW(nullptr, nullptr, high_resolution_timer, TIMER_ALL_ACCESS));
  if (!timer.valid()) {
    timer.reset(CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS));
  }
  for (std::int64_t left = deadline - monotonic_nanoseconds(); left > 0;
       left = deadline - monotonic_nanoseconds()) {
    // Negative: a relative time, in units of 100 ns, rounded up.
    LARGE_INTEGER due{};
    due.QuadPart = -((left + 99) / 100);
    if (!timer.valid() || SetWaitableTimer(timer.get(), &due, 0, nullptr, nullptr, FALSE) == 0) {
      Sleep(static_cast<DWORD>((left + 999'999) / 1'000'000));
    } else {
      WaitForSingleObject(timer.get(), INFINITE);
    }
  }
}

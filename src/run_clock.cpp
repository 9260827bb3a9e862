#include "run_clock.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <limits>

namespace {

constexpr std::int64_t timer_hz_numerator = 1193182;
constexpr std::int64_t timer_hz_denominator = 65536;
constexpr std::int64_t nanoseconds_per_second = 1'000'000'000;
constexpr double ticks_per_second = 18.2;

timespec monotonic_now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

// Taken during static initialisation, so start-up counts against the job time.
const timespec start = monotonic_now();

}  // namespace

std::int32_t ticks_in(std::int64_t seconds, std::int64_t nanoseconds) {
  if (seconds < 0) {
    return 0;
  }
  // ticks = (seconds * 1e9 + nanoseconds) * 1193182 / (65536 * 1e9). Split the
  // whole seconds off first: the product with 1e9 would overflow 64 bits.
  const std::int64_t whole = seconds * timer_hz_numerator;
  const std::int64_t ticks = whole / timer_hz_denominator;
  const std::int64_t rest =
      (whole % timer_hz_denominator) * nanoseconds_per_second + nanoseconds * timer_hz_numerator;
  const std::int64_t total = ticks + rest / (timer_hz_denominator * nanoseconds_per_second);
  constexpr std::int64_t most = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(total < most ? total : most);
}

std::int32_t ticks_since_start() {
  const timespec now = monotonic_now();
  std::int64_t seconds = now.tv_sec - start.tv_sec;
  std::int64_t nanoseconds = now.tv_nsec - start.tv_nsec;
  if (nanoseconds < 0) {
    --seconds;
    nanoseconds += nanoseconds_per_second;
  }
  return ticks_in(seconds, nanoseconds);
}

std::int32_t whole_seconds(std::int32_t ticks) {
  return static_cast<std::int32_t>(static_cast<double>(ticks) / ticks_per_second);
}

PaceStep pace_step(std::int16_t k, std::int32_t time) {
  if (k < time) {
    return {true, 0};
  }
  return {false, k - time};
}

void pace(std::int16_t k) {
  const std::int32_t time = whole_seconds(ticks_since_start());
  const PaceStep step = pace_step(k, time);
  if (step.overrun) {
    std::printf("\n Error, time taken greater than %d seonds", k);
    return;
  }
  if (step.wait_seconds == 0) {
    return;
  }
  // An absolute deadline, so a wait interrupted by a handled signal resumes
  // for exactly what is left.
  timespec deadline = monotonic_now();
  deadline.tv_sec += step.wait_seconds;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

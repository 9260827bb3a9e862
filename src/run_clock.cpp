// SPDX-License-Identifier: Apache-2.0
#include "run_clock.h"

#include <limits>

namespace {

constexpr std::int64_t timer_hz_numerator = 1193182;
constexpr std::int64_t timer_hz_denominator = 65536;
constexpr double ticks_per_second = 18.2;

// Taken during static initialisation, so start-up counts against the job time.
const std::int64_t start = monotonic_nanoseconds();

class HostRunClock final : public RunClock {
 public:
  std::int64_t elapsed() const override { return monotonic_nanoseconds() - start; }
  void wait_until(std::int64_t until) const override { sleep_until(start + until); }
};

}  // namespace

const RunClock& host_run_clock() {
  static const HostRunClock clock;
  return clock;
}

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

std::int32_t whole_seconds(std::int32_t ticks) {
  return static_cast<std::int32_t>(static_cast<double>(ticks) / ticks_per_second);
}

// SPDX-License-Identifier: Apache-2.0
#include "start_signals.h"

namespace {

// Signal 13 gives 1 << 12. Outside 1 to 64 the mask is 0, so a query says false and a note changes
// nothing.
std::uint64_t bit(int signal) {
  return signal >= 1 && signal <= 64 ? std::uint64_t{1} << (signal - 1) : 0;
}

}  // namespace

bool StartSignals::ignored_at_start(int signal) const { return (ignored_ & bit(signal)) != 0; }

void StartSignals::note(int signal, bool was_ignored) {
  ignored_ = was_ignored ? ignored_ | bit(signal) : ignored_ & ~bit(signal);
}

// SPDX-License-Identifier: Apache-2.0
#include "start_signals.h"

// Windows has no SIGPIPE or SIGXFSZ: a failed write returns an error there.
StartSignals StartSignals::keep_running_when_writes_fail() { return {}; }

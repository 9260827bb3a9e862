// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

// What the stand-in shows of this host (one source file per platform).
std::string host_name();
std::string operating_system();  // as Condor's OpSys: LINUX, WINDOWS
std::string architecture();      // as Condor's Arch: X86_64
double one_minute_load();        // 0 where the host keeps no load average
unsigned long long memory_mib();

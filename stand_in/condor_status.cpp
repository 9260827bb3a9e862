// SPDX-License-Identifier: Apache-2.0
// A stand-in for Condor's condor_status, for machines with no Condor pool: it
// prints this host as a one-slot pool in the real tool's default layout, with
// the real one-minute load average and memory, so that jobrunner's status step
// shows something true. It ignores its arguments and always ends with 0.

#include <algorithm>
#include <cstdio>
#include <string>

#include "host.h"

int main() {
  const std::string slot = "slot1@" + host_name();
  const std::string arch = architecture();
  const std::string op_sys = operating_system();
  const std::string platform = arch + "/" + op_sys;

  std::printf("Local stand-in for condor_status: no Condor pool is installed on this machine.\n\n");
  // The real tool's column widths; Name widens for a long host name, Arch for
  // a long architecture name such as AARCH64.
  const int name_width = std::max(18, static_cast<int>(slot.size()));
  const int arch_width = std::max(6, static_cast<int>(arch.size()));
  std::printf("%-*s %-10s %-*s %-9s %-8s %6s %-6s %10s\n\n", name_width, "Name", "OpSys",
              arch_width, "Arch", "State", "Activity", "LoadAv", "Mem", "ActvtyTime");
  std::printf("%-*s %-10s %-*s %-9s %-8s %6.3f %-6llu %10s\n\n", name_width, slot.c_str(),
              op_sys.c_str(), arch_width, arch.c_str(), "Unclaimed", "Idle", one_minute_load(),
              memory_mib(), "0+00:00:00");
  std::printf("%14s %5s %5s %7s %9s %7s %10s %6s %8s %6s\n\n", "", "Total", "Owner", "Claimed",
              "Unclaimed", "Matched", "Preempting", "Drain", "Backfill", "BkIdle");
  std::printf("%14s %5d %5d %7d %9d %7d %10d %6d %8d %6d\n\n", platform.c_str(), 1, 0, 0, 1, 0, 0,
              0, 0, 0);
  std::printf("%14s %5d %5d %7d %9d %7d %10d %6d %8d %6d\n", "Total", 1, 0, 0, 1, 0, 0, 0, 0, 0);
  return 0;
}

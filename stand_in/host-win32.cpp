// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include "host.h"

std::string host_name() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  // Goes in as the buffer's size and comes back as the name's length without its terminator, which
  // the returned string is built from.
  DWORD size = sizeof name;
  if (GetComputerNameA(name, &size) == 0 || size == 0) {
    return "localhost";
  }
  return std::string(name, size);
}

std::string operating_system() { return "WINDOWS"; }

std::string architecture() { return "X86_64"; }

double one_minute_load() { return 0; }

unsigned long long memory_mib() {
  MEMORYSTATUSEX status{};
  // The call fails unless the structure's size is set first.
  status.dwLength = sizeof status;
  if (GlobalMemoryStatusEx(&status) == 0) {
    return 0;
  }
  return status.ullTotalPhys / (1024ULL * 1024ULL);
}

// SPDX-License-Identifier: Apache-2.0
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>

#include "host.h"

std::string host_name() {
  char name[256] = {};
  // One byte is held back from gethostname, so the zeroed array ends in a null even if the name
  // fills the rest.
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
    return "localhost";
  }
  return name;
}

std::string operating_system() { return "LINUX"; }

std::string architecture() {
  struct utsname system {};
  std::string arch = uname(&system) == 0 ? system.machine : "unknown";
  for (char& c : arch) {
    // Changes ASCII letters only, whatever the locale: x86_64 becomes X86_64.
    c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return arch;
}

double one_minute_load() {
  std::ifstream loadavg("/proc/loadavg");
  double load = 0;
  // The file's first field; load stays 0 if the file cannot be opened.
  loadavg >> load;
  return load;
}

unsigned long long memory_mib() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) {
    return 0;
  }
  constexpr unsigned long long bytes_per_mib = 1024ULL * 1024ULL;
  // totalram counts units of mem_unit bytes; widened first, the product does not overflow a 32-bit
  // long.
  return static_cast<unsigned long long>(info.totalram) * info.mem_unit / bytes_per_mib;
}

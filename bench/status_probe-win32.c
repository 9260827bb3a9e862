// SPDX-License-Identifier: Apache-2.0
/* A do-nothing status tool for Windows. With BENCH_STAMP set it appends the
   moment it started (QueryPerformanceCounter, which all processes share) to
   that file. */
#include <stdio.h>
#include <windows.h>

int main(void) {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  wchar_t stamp[MAX_PATH];
  if (GetEnvironmentVariableW(L"BENCH_STAMP", stamp, MAX_PATH) - 1U < MAX_PATH - 1U) {
    char line[32];
    int n = snprintf(line, sizeof line, "%lld\n", (long long)now.QuadPart);
    HANDLE file = CreateFileW(stamp, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      WriteFile(file, line, (DWORD)n, &written, NULL);
      CloseHandle(file);
    }
  }
  return 0;
}

// SPDX-License-Identifier: Apache-2.0
/* A do-nothing status tool. With BENCH_STAMP set it appends the moment it
   started (CLOCK_MONOTONIC, in nanoseconds) to that file, for the pacing. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

int main(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const char* stamp = getenv("BENCH_STAMP");
  if (stamp != NULL) {
    char line[32];
    int n =
        snprintf(line, sizeof line, "%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
    int fd = open(stamp, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      if (write(fd, line, (size_t)n) < 0) return 1;
      close(fd);
    }
  }
  return 0;
}

// SPDX-License-Identifier: Apache-2.0
/* Runs a command and writes its peak resident memory in KiB to a file.
     peak OUT_FILE COMMAND [ARGUMENT...]
   The command is forked from this small process: a child's peak includes the
   memory of the process it was forked from, so the benchmark's own would
   otherwise count. */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char* argv[]) {
  if (argc < 3) return 2;
  pid_t pid = fork();
  if (pid == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status;
  struct rusage usage;
  if (pid < 0 || wait4(pid, &status, 0, &usage) < 0) return 1;
  FILE* out = fopen(argv[1], "w");
  if (out == NULL) return 1;
  fprintf(out, "%ld\n", usage.ru_maxrss);
  fclose(out);
  return 0;
}

// SPDX-License-Identifier: Apache-2.0
/* The floors: the least a run can do.
     floor TOOL               start the status tool and wait for it
     floor TOOL FILE TEXT     first write TEXT to FILE durably: a new file
                              beside it, written, flushed and renamed over it,
                              and the folder flushed so that the rename lasts */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char* argv[]) {
  pid_t pid;
  int status;
  if (argc != 2 && argc != 4) return 2;
  if (argc == 4) {
    char temporary[4096];
    snprintf(temporary, sizeof temporary, "%s.new", argv[2]);
    int fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return 1;
    size_t size = strlen(argv[3]);
    if (write(fd, argv[3], size) != (ssize_t)size || fsync(fd) != 0) return 1;
    close(fd);
    if (rename(temporary, argv[2]) != 0) return 1;
    char folder[4096];
    snprintf(folder, sizeof folder, "%s", argv[2]);
    char* slash = strrchr(folder, '/');
    if (slash == 0)
      strcpy(folder, ".");
    else
      slash[slash == folder ? 1 : 0] = 0;
    int folder_fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0 || fsync(folder_fd) != 0) return 1;
    close(folder_fd);
  }
  char* tool_argv[] = {argv[1], 0};
  if (posix_spawn(&pid, argv[1], 0, 0, tool_argv, environ) == 0) waitpid(pid, &status, 0);
  return 0;
}

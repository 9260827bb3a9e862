/* The floor: the least a run can do, start the status tool and wait for it. */
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

int main(int argc, char* argv[]) {
  pid_t pid;
  int status;
  if (argc < 2) return 2;
  char* tool_argv[] = {argv[1], 0};
  if (posix_spawn(&pid, argv[1], 0, 0, tool_argv, environ) == 0) waitpid(pid, &status, 0);
  return 0;
}

#include "program_run.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>

namespace {

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts) {
    result.push_back(text.data());
  }
  result.push_back(nullptr);
  return result;
}

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void put_on(int fd, const char* path, int flags) {
  const int opened = open(path, flags, 0600);
  if (opened < 0 || dup2(opened, fd) < 0) {
    _exit(126);
  }
  if (opened != fd) {
    close(opened);
  }
}

}  // namespace

RunningProgram::RunningProgram(const std::string& program,
                               const std::vector<std::string>& arguments,
                               const std::vector<std::string>& environment,
                               const RunOptions& options)
    : capture_(std::make_unique<TemporaryFolder>()) {
  const std::string out_path = (capture_->path() / "out").string();
  const std::string err_path = (capture_->path() / "err").string();
  std::vector<std::string> argv_texts = {program};
  argv_texts.insert(argv_texts.end(), arguments.begin(), arguments.end());
  std::vector<std::string> env_texts = environment;
  std::vector<char*> argv = pointers(argv_texts);
  std::vector<char*> envp = pointers(env_texts);

  started_ = now_seconds();
  pid_ = fork();
  if (pid_ < 0) {
    throw std::runtime_error("cannot fork");
  }
  if (pid_ > 0) {
    return;
  }
  // The child: only async-signal-safe calls from here to the exec.
  if (options.own_process_group) {
    setpgid(0, 0);
  }
  put_on(0, "/dev/null", O_RDONLY);
  switch (options.stdout_to) {
    case RunOptions::Stdout::file:
      put_on(1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
      break;
    case RunOptions::Stdout::closed:
      close(1);
      break;
    case RunOptions::Stdout::full:
      put_on(1, "/dev/full", O_WRONLY);
      break;
  }
  put_on(2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
  if (options.file_size_limit) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{*options.file_size_limit, *options.file_size_limit};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (options.user) {
    if (setgroups(0, nullptr) != 0 || setgid(*options.user) != 0 || setuid(*options.user) != 0) {
      _exit(125);
    }
  }
  if (options.start_stopped) {
    raise(SIGSTOP);
  }
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

void RunningProgram::wait_until_stopped() const {
  int status = 0;
  while (waitpid(pid_, &status, WUNTRACED) < 0 && errno == EINTR) {
  }
}

void RunningProgram::resume() const { kill(pid_, SIGCONT); }

ProgramResult RunningProgram::wait() {
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  ProgramResult result;
  result.seconds = now_seconds() - started_;
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = read_file(capture_->path() / "out");
  result.err = read_file(capture_->path() / "err");
  return result;
}

ProgramResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment, const RunOptions& options) {
  return RunningProgram(program, arguments, environment, options).wait();
}

void write_script(const std::filesystem::path& path, const std::string& body) {
  std::filesystem::create_directories(path.parent_path());
  write_file(path, "#!/bin/sh\n" + body + "\n");
  std::filesystem::permissions(
      path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                std::filesystem::perms::others_exec);
}

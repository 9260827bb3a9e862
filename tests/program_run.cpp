// SPDX-License-Identifier: Apache-2.0
#include "program_run.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "emulator.h"
#include "wait_bound.h"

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

// Sets a signal's disposition through the kernel directly: glibc refuses to
// touch its two internal signals (32 and 33), which a parent started with
// posix_spawn may have left ignored.
void set_disposition(int signal, void (*handler)(int)) {
  struct {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
  } action = {handler, 0, nullptr, 0};
  syscall(SYS_rt_sigaction, signal, &action, nullptr, sizeof action.mask);
}

// A pseudo-terminal; returns the master side and names the slave.
int open_terminal(std::string& slave) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname(master) == nullptr) {
    throw std::runtime_error("cannot open a pseudo-terminal");
  }
  slave = ptsname(master);
  return master;
}

// What a pseudo-terminal shows, read until the last holder of its other
// side has gone, or until the deadline (then `timed_out` is set).
std::string screen_of(int terminal, double deadline, bool& timed_out) {
  std::string shown;
  char buffer[4096];
  for (;;) {
    const double left = deadline - now_seconds();
    pollfd readable{terminal, POLLIN, 0};
    const int ready = left > 0 ? poll(&readable, 1, static_cast<int>(left * 1000) + 1) : 0;
    if (ready == 0) {
      timed_out = true;
      return shown;
    }
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      return shown;
    }
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got > 0) {
      shown.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      return shown;
    }
  }
}

// Whether waitpid with `options` reported the process before the deadline,
// its status in `status`. Polled, with short sleeps that grow to 5 ms.
bool reported_before(pid_t pid, int options, double deadline, int& status) {
  auto pause = std::chrono::microseconds(50);
  for (;;) {
    const pid_t got = waitpid(pid, &status, options | WNOHANG);
    if (got == pid || (got < 0 && errno != EINTR)) {
      return true;
    }
    if (now_seconds() >= deadline) {
      return false;
    }
    if (got == 0) {
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
  }
}

}  // namespace

std::vector<std::string> built(const std::string& program) {
  if (!emulated()) {
    return {program};
  }
  return {std::string(emulator), program};
}

RunningProgram::RunningProgram(const std::vector<std::string>& command,
                               const std::vector<std::string>& arguments,
                               const std::vector<std::string>& environment,
                               const RunOptions& options)
    : capture_(std::make_unique<TemporaryFolder>()) {
  for (std::size_t i = 0; i < command.size() + arguments.size() && i < 4; ++i) {
    what_ +=
        (i == 0 ? "" : " ") + (i < command.size() ? command[i] : arguments[i - command.size()]);
  }
  if (command.size() + arguments.size() > 4) {
    what_ += " ...";
  }
  own_process_group_ = options.own_process_group;
  const std::string out_path = (capture_->path() / "out").string();
  const std::string err_path = (capture_->path() / "err").string();
  std::vector<std::string> argv_texts = command;
  argv_texts.insert(argv_texts.end(), arguments.begin(), arguments.end());
  std::vector<std::string> env_texts = environment;
#ifdef COVERAGE_BUILD
  // A coverage build's programs add their counts to the build tree's as they
  // end. One over a file-size limit, or killed while it writes them, would
  // leave them cut short, and another user may not write them: theirs go to
  // this run's own folder, and are lost.
  if (options.file_size_limit || options.user || options.killed_at_random) {
    env_texts.push_back("GCOV_PREFIX=" + (capture_->path() / "counts").string());
  }
#endif
  std::vector<char*> argv = pointers(argv_texts);
  std::vector<char*> envp = pointers(env_texts);

  std::string terminal;
  if (options.stdout_to == RunOptions::Stdout::terminal || options.stderr_to_terminal) {
    terminal_ = open_terminal(terminal);
  }
  std::string own_terminal;
  if (options.stdout_to == RunOptions::Stdout::own_terminal) {
    own_terminal_ = open_terminal(own_terminal);
  }
  int broken_pipe[2] = {-1, -1};
  if (options.stdout_to == RunOptions::Stdout::broken_pipe && pipe(broken_pipe) != 0) {
    throw std::runtime_error("cannot make a pipe");
  }

  write_file(out_path, options.stdout_holds);
  started_ = now_seconds();
  pid_ = fork();
  if (pid_ < 0) {
    throw std::runtime_error("cannot fork");
  }
  if (pid_ > 0) {
    if (broken_pipe[0] >= 0) {
      close(broken_pipe[0]);  // the reader goes away at once
      close(broken_pipe[1]);
    }
    return;
  }
  // The child: only async-signal-safe calls from here to the exec.
  if (options.own_process_group) {
    setpgid(0, 0);
  }
  put_on(0, "/dev/null", O_RDONLY);
  switch (options.stdout_to) {
    case RunOptions::Stdout::file:
      put_on(1, out_path.c_str(), O_WRONLY | O_APPEND);
      break;
    case RunOptions::Stdout::closed:
      close(1);
      break;
    case RunOptions::Stdout::full:
      put_on(1, "/dev/full", O_WRONLY);
      break;
    case RunOptions::Stdout::broken_pipe:
      close(broken_pipe[0]);
      dup2(broken_pipe[1], 1);
      close(broken_pipe[1]);
      break;
    case RunOptions::Stdout::terminal:
      put_on(1, terminal.c_str(), O_RDWR | O_NOCTTY);
      break;
    case RunOptions::Stdout::own_terminal:
      put_on(1, own_terminal.c_str(), O_RDWR | O_NOCTTY);
      break;
  }
  if (options.stderr_to_terminal) {
    put_on(2, terminal.c_str(), O_RDWR | O_NOCTTY);
  } else {
    put_on(2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
  }
  for (int signal = 1; signal <= 64; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) {
      set_disposition(signal, SIG_DFL);
    }
  }
  for (const int signal : options.ignored_signals) {
    set_disposition(signal, SIG_IGN);
  }
  // Through the kernel directly, as for the dispositions: glibc would leave
  // out its internal signals.
  std::uint64_t blocked = 0;
  for (const int signal : options.blocked_signals) {
    blocked |= std::uint64_t{1} << (signal - 1);
  }
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &blocked, nullptr, sizeof blocked);
  if (options.file_size_limit) {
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
  if (!reported_before(pid_, WUNTRACED, now_seconds() + program_wait_seconds, status)) {
    ADD_FAILURE() << "timed out after " << program_wait_seconds << " s waiting for " << what_
                  << " to stop before its exec";
  }
}

void RunningProgram::resume() const { kill(pid_, SIGCONT); }

ProgramResult RunningProgram::wait() {
  const double deadline = now_seconds() + program_wait_seconds;
  bool timed_out = false;
  ProgramResult result;
  if (terminal_ >= 0) {
    result.terminal = screen_of(terminal_, deadline, timed_out);
  }
  // Small: it waits in the terminal's buffer until the other is read.
  const std::string own_screen =
      own_terminal_ >= 0 ? screen_of(own_terminal_, deadline, timed_out) : "";
  int status = 0;
  if (timed_out || !reported_before(pid_, 0, deadline, status)) {
    ADD_FAILURE() << "timed out after " << program_wait_seconds << " s waiting for " << what_
                  << " to end"
                  << (terminal_ >= 0 || own_terminal_ >= 0 ? " and its terminal to close" : "")
                  << "; killed it";
    kill(own_process_group_ ? -pid_ : pid_, SIGKILL);
    kill(pid_, SIGCONT);
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  result.seconds = now_seconds() - started_;
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = own_terminal_ >= 0 ? own_screen : read_file(capture_->path() / "out");
  result.err = read_file(capture_->path() / "err");
#ifdef COVERAGE_BUILD
  // Where a coverage build's program cannot write its counts, it says so on
  // stderr: those lines are not the program's.
  std::string err;
  for (std::size_t at = 0; at < result.err.size();) {
    const std::size_t end = std::min(result.err.find('\n', at), result.err.size() - 1) + 1;
    const std::string_view line = std::string_view(result.err).substr(at, end - at);
    if (!line.starts_with("profiling:") && !line.starts_with("libgcov profiling error:")) {
      err += line;
    }
    at = end;
  }
  result.err = err;
#endif
  return result;
}

RunningProgram::~RunningProgram() {
  for (const int terminal : {terminal_, own_terminal_}) {
    if (terminal >= 0) {
      close(terminal);
    }
  }
}

ProgramResult run_program(const std::vector<std::string>& command,
                          const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment, const RunOptions& options) {
  return RunningProgram(command, arguments, environment, options).wait();
}

void write_script(const std::filesystem::path& path, const std::string& body) {
  std::filesystem::create_directories(path.parent_path());
  write_file(path, "#!/bin/sh\n" + body + "\n");
  std::filesystem::permissions(
      path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                std::filesystem::perms::others_exec);
}

void install_built_program(const std::string& program, const std::filesystem::path& path) {
  const std::vector<std::string> command = built(program);
  if (command.size() == 1) {
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::copy_file(program, path, std::filesystem::copy_options::overwrite_existing);
    return;
  }
  // The program goes beside the script, so that a run as another user reaches
  // it where the build tree is private.
  const std::filesystem::path copy = path.string() + ".program";
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(
      copy, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                std::filesystem::perms::others_exec);
  write_script(path, "exec '" + command[0] + "' '" + copy.string() + "' \"$@\"");
}

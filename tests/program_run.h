// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "no_copy.h"
#include "program_result.h"
#include "temporary_folder.h"

// The conditions a run starts in, beyond its arguments and environment.
// Every signal starts at its default disposition and unblocked, but those
// named here, which start ignored or blocked.
struct RunOptions {
  // broken_pipe: a pipe whose reader is gone; terminal: the terminal stderr is
  // on; own_terminal: a terminal of its own, whose screen is the result's out.
  enum class Stdout { file, closed, full, broken_pipe, terminal, own_terminal };
  Stdout stdout_to = Stdout::file;
  std::string stdout_holds;               // what the file holds before the run, which appends to it
  bool stderr_to_terminal = false;        // a pseudo-terminal instead of a file
  std::optional<rlim_t> file_size_limit;  // in bytes
  std::vector<int> ignored_signals;
  std::vector<int> blocked_signals;
  std::optional<uid_t> user;  // run as this user and group id (needs root)
  bool own_process_group = false;
  bool start_stopped = false;     // stopped before the exec, until resume()
  bool killed_at_random = false;  // the test may kill it at any moment, even as it ends
};

// The command that starts a program this tree built: where the tree is built
// for another architecture, the emulator that runs it comes first.
std::vector<std::string> built(const std::string& program);

// A command (a program and its first arguments) started with stdin on
// /dev/null and stdout and stderr each going to a file of its own.
class RunningProgram : NoCopy {
 public:
  RunningProgram(const std::vector<std::string>& command, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment, const RunOptions& options);
  pid_t pid() const { return pid_; }
  std::filesystem::path out_path() const { return capture_->path() / "out"; }
  // Each wait is bounded (wait_bound.h): one that timed out says so, with
  // what it waited for, and the program is killed.
  void wait_until_stopped() const;
  void resume() const;
  ProgramResult wait();
  ~RunningProgram();

 private:
  std::unique_ptr<TemporaryFolder> capture_;
  int terminal_ = -1;      // the pseudo-terminal's master side, if there is one
  int own_terminal_ = -1;  // stdout's own pseudo-terminal's, if it has one
  pid_t pid_ = -1;
  double started_ = 0;
  std::string what_;  // the command and its first arguments, for what a wait says
  bool own_process_group_ = false;
};

// Runs `command` with `arguments` and exactly `environment`, and waits for it.
ProgramResult run_program(const std::vector<std::string>& command,
                          const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment,
                          const RunOptions& options = {});

// Makes an executable shell script at `path` with the given body.
void write_script(const std::filesystem::path& path, const std::string& body);

// Puts a program this tree built at `path`, for the built jobrunner to start:
// a copy, or where the tree is built for another architecture, a copy beside
// a script that starts it under the emulator.
void install_built_program(const std::string& program, const std::filesystem::path& path);

#pragma once

#include <filesystem>
#include <string>
#include <vector>

// What one run of a program showed: its exit status (or 128 + the signal that
// ended it), what it wrote to stdout and stderr, and how long it took.
struct ProgramResult {
  int exit_status = -1;
  std::string out;
  std::string err;
  double seconds = 0;
};

// Runs `program` with `arguments` and exactly `environment`, with stdin on
// /dev/null and stdout and stderr each going to a file, and waits for it.
ProgramResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment);

// Makes an executable shell script at `path` with the given body.
void write_script(const std::filesystem::path& path, const std::string& body);

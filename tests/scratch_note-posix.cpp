// SPDX-License-Identifier: Apache-2.0
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "scratch_note.h"

namespace fs = std::filesystem;

namespace {

// Field 22 of the process's stat, its start time, so that a later process
// with the same pid is not taken for this one. It is read through the
// process's main task: an emulator such as qemu-user answers for
// /proc/PID/stat itself, with a start time of its own making.
std::string start_time(pid_t pid) {
  const std::string id = std::to_string(pid);
  std::ifstream in("/proc/" + id + "/task/" + id + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in parentheses may hold spaces: count from after it.
  const auto end_of_name = stat.rfind(')');
  if (end_of_name == std::string::npos) {
    throw std::runtime_error("cannot read this process's start time");
  }
  std::istringstream fields(stat.substr(end_of_name + 1));
  std::string field;
  for (int number = 3; number <= 22; ++number) {
    fields >> field;
  }
  if (!fields) {
    throw std::runtime_error("cannot read this process's start time");
  }
  return field;
}

}  // namespace

bool ScratchNote::note(const fs::path& folder) {
  const char* notes = std::getenv("JOBRUNNER_SCRATCH_NOTES");
  if (notes == nullptr || *notes == '\0') {
    return true;
  }
  fs::create_directories(notes);
  const pid_t pid = getpid();
  const std::string name = folder.filename().string();
  // Written whole under a hidden name, then linked into place: the sweep
  // never reads half a note, and a link does not replace a note it finds.
  std::string part_name = ".";
  part_name += std::to_string(pid);
  part_name += '-';
  part_name += name;
  const fs::path part = fs::path(notes) / part_name;
  {
    std::ofstream out(part, std::ios::trunc);
    out << pid << ' ' << start_time(pid) << ' ' << folder.string() << '\n';
    if (!out.flush()) {
      throw std::runtime_error("cannot write " + part.string());
    }
  }
  std::error_code error;
  fs::create_hard_link(part, fs::path(notes) / name, error);
  fs::remove(part);
  if (error == std::errc::file_exists) {
    return false;
  }
  if (error) {
    throw std::system_error(error, "cannot note " + folder.string());
  }
  note_ = fs::path(notes) / name;
  return true;
}

void ScratchNote::drop() {
  if (!note_.empty()) {
    std::error_code ignored;
    fs::remove(note_, ignored);
    note_.clear();
  }
}

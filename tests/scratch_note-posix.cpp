// SPDX-License-Identifier: Apache-2.0
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "scratch_note.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// The shell tests' writer of the note (scratch_note in SCRATCH_SH), run for
// this process, so that the format has one writer: 0 noted, 1 the name is
// taken, anything else no note. qemu-user runs the host's shell natively,
// which then reads this process's real start time.
int run_note_writer(const fs::path& folder) {
  std::string words[] = {"sh",
                         "-c",
                         ". \"$0\" && scratch_note \"$1\" \"$2\"",
                         SCRATCH_SH,
                         folder.string(),
                         std::to_string(getpid())};
  char* argv[] = {words[0].data(), words[1].data(), words[2].data(), words[3].data(),
                  words[4].data(), words[5].data(), nullptr};
  pid_t writer = 0;
  const int error = posix_spawn(&writer, "/bin/sh", nullptr, nullptr, argv, environ);
  if (error != 0) {
    throw std::runtime_error("cannot start /bin/sh to note " + folder.string());
  }
  int status = 0;
  while (waitpid(writer, &status, 0) < 0) {
    if (errno != EINTR) {
      throw std::runtime_error("cannot wait for the note writer");
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool ScratchNote::note(const fs::path& folder) {
  const char* notes = std::getenv("JOBRUNNER_SCRATCH_NOTES");
  if (notes == nullptr || *notes == '\0') {
    return true;
  }
  switch (run_note_writer(folder)) {
    case 0:
      note_ = fs::path(notes) / folder.filename();
      return true;
    case 1:
      return false;
    default:
      throw std::runtime_error("cannot note " + folder.string() + " in " + notes);
  }
}

void ScratchNote::drop() {
  if (!note_.empty()) {
    std::error_code ignored;
    fs::remove(note_, ignored);
    note_.clear();
  }
}

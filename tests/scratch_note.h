// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <filesystem>

// A note that this process makes and uses a test's working folder, in the
// folder JOBRUNNER_SCRATCH_NOTES names (ctest sets it), so that should the
// test be killed before it removes the folder, the sweep after it does.
// tests/scratch.sh writes the note, for this process; without the variable,
// none is written.
class ScratchNote {
 public:
  ScratchNote() = default;
  ScratchNote(const ScratchNote&) = delete;
  ScratchNote& operator=(const ScratchNote&) = delete;
  ~ScratchNote() { drop(); }

  // Notes FOLDER, before it is made; false where a note of its name is
  // there already, so that another name is to be picked. Throws where no
  // note can be written.
  bool note(const std::filesystem::path& folder);
  // Removes the note: its folder is gone, or was never made.
  void drop();

 private:
  std::filesystem::path note_;
};

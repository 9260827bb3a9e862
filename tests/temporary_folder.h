// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "no_copy.h"
#include "scratch_note.h"

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes; noted before it is made, so that the sweep
// removes it should the test be killed first.
class TemporaryFolder : NoCopy {
 public:
  TemporaryFolder();
  ~TemporaryFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  // Goes after the folder: no folder is left un-noted.
  ScratchNote note_;
};

std::string read_file(const std::filesystem::path& path);
// The names in a folder, in order.
std::vector<std::string> names_in(const std::filesystem::path& folder);
void write_file(const std::filesystem::path& path, const std::string& bytes);

// SPDX-License-Identifier: Apache-2.0
#include "temporary_folder.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

// Makes a working folder of random name for a test, removes it with its contents at the end, and
// offers helpers to read, write and list files. The folder is noted before it is made, so that a
// test killed in between leaves no folder without a note. A name that is already noted or can't be
// created leads to another try, up to 100, after which the constructor throws.
TemporaryFolder::TemporaryFolder() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    path_ = std::filesystem::temp_directory_path() /
            ("jobrunner-test-" + std::to_string(random() % 1'000'000'000'000ULL));
    if (!note_.note(path_)) {
      continue;
    }
    std::error_code error;
    // create_directory says false, not an error, where the name is taken.
    if (std::filesystem::create_directory(path_, error)) {
      std::filesystem::permissions(path_, std::filesystem::perms::owner_all, error);
      return;
    }
    // This name was noted but no folder made, so its note goes before the next one takes its place
    // in note_.
    note_.drop();
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  // Tests may take write or search rights away; give them back to clean up.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ignored)) {
    // Rights are added before the loop's next step descends into the folder. Links are left out
    // because the change would reach their target, which may lie elsewhere.
    if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

// A file that can't be opened reads as an empty string, like an empty file.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no set order; sorting lets tests compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  // Binary mode keeps line feeds from becoming CR LF on Windows.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

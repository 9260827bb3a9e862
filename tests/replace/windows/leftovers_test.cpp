// SPDX-License-Identifier: Apache-2.0
// What gone runs left beside the file, cleared by the one rule: an old file
// aside goes back where no file took its name, the rest of theirs goes, and
// what a live run claims stays.

#include "replace/windows/leftovers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "temporary_folder.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

TEST(Leftovers, OldFilesGoBackTheRestGoesAndLiveRunsKeepTheirs) {
  const std::string live = ".D.0badf00d";
  const struct {
    const char* what;
    bool old_file;       // "old" at the file's name
    Names leftovers;     // files beside it, each holding its own name
    std::string folder;  // a folder at this name beside it, which is no leftover
    std::string file;    // what the file's name holds after, "" for none
    Names names;         // the folder's names after
    bool fixed_free;
  } cases[] = {
      {"nothing beside", true, {}, "", "old", {"D"}, true},
      {"a killed run's new file", true, {".D.jobrunner-new"}, "", "old", {"D"}, true},
      {"a killed run's backup, the file in place",
       true,
       {".D.jobrunner-old"},
       "",
       "old",
       {"D"},
       true},
      {"a killed run's backup alone: the old file",
       false,
       {".D.jobrunner-old"},
       "",
       ".D.jobrunner-old",
       {"D"},
       true},
      {"both fixed names, no file",
       false,
       {".D.jobrunner-new", ".D.jobrunner-old"},
       "",
       ".D.jobrunner-old",
       {"D"},
       true},
      {"a folder at the fixed name",
       true,
       {},
       ".D.jobrunner-new",
       "old",
       {".D.jobrunner-new", "D"},
       false},
      {"a gone run's random names, no file",
       false,
       {".D.12345678", ".D.12345678.jobrunner-old"},
       "",
       ".D.12345678.jobrunner-old",
       {"D"},
       true},
      {"a gone run's backup, the file in place",
       true,
       {".D.12345678.jobrunner-old"},
       "",
       "old",
       {"D"},
       true},
      {"a live run's random names",
       true,
       {live, live + ".jobrunner-old"},
       "",
       "old",
       {live, live + ".jobrunner-old", "D"},
       true},
      {"a live run's backup alone",
       false,
       {live + ".jobrunner-old"},
       "",
       "",
       {live + ".jobrunner-old"},
       true},
      {"names like those of no run",
       true,
       {".D.notrandom", ".D.1234567", ".E.12345678"},
       "",
       "old",
       {".D.1234567", ".D.notrandom", ".E.12345678", "D"},
       true},
  };
  for (const auto& c : cases) {
    const TemporaryFolder folder;
    if (c.old_file) {
      write_file(folder.path() / "D", "old");
    }
    for (const std::string& name : c.leftovers) {
      write_file(folder.path() / name, name);
    }
    if (!c.folder.empty()) {
      fs::create_directories(folder.path() / c.folder / "inside");
    }
    std::set<std::wstring> asked;
    const bool fixed_free = clear_leftovers(
        system_swap_calls(),
        [&](const std::wstring& path) {
          asked.insert(fs::path(path).filename().wstring());
          return fs::path(path).filename().string() == live;
        },
        (folder.path() / "D").wstring(), folder.path().string() + "\\", "D");
    EXPECT_EQ(fixed_free, c.fixed_free) << c.what;
    EXPECT_EQ(names_in(folder.path()), c.names) << c.what;
    if (!c.file.empty()) {
      EXPECT_EQ(read_file(folder.path() / "D"), c.file == "old" ? "old" : c.file) << c.what;
    }
    // Only random names are asked after.
    for (const std::wstring& name : asked) {
      EXPECT_EQ(name.size(), 11U) << c.what;
    }
  }
}

}  // namespace

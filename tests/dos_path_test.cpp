// SPDX-License-Identifier: Apache-2.0
#include "dos_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "failure_line.h"
#include "no_copy.h"
#include "temporary_folder.h"

namespace {

namespace fs = std::filesystem;

// Checks DriveC against real files, with a temporary folder playing drive C: or holding the homes
// and data homes it is derived from. The first tests look only at how a DOS path becomes a host
// path: exact names, other cases, and the choice between command names. The later ones also make
// folders and check error codes, modes and the failure text. GoogleTest builds a new fixture for
// each test, so what one test makes is not seen by the next; loops within a test share the folder
// and must clear it or allow for what is there.
class DosPath : public testing::Test {
 protected:
  std::string drive() const { return folder_.path().string(); }
  std::string host_path(std::string_view dos_path) const {
    return DriveC(drive()).file_path(dos_path);
  }
  std::string host_command_path(std::string_view dos_command) const {
    return DriveC(drive()).command_path(dos_command);
  }
  void make(const std::string& relative) { fs::create_directories(folder_.path() / relative); }
  void touch(const std::string& relative) { write_file(folder_.path() / relative, "x"); }

 private:
  TemporaryFolder folder_;
};

TEST_F(DosPath, MissingComponentsKeepTheirNamesAsWritten) {
  EXPECT_EQ(host_path("c:\\jorvu\\test23\\B_RIWA\\D_KLA1.submit"),
            drive() + "/jorvu/test23/B_RIWA/D_KLA1.submit");
  // A capital drive letter is accepted, and the doubled and the final backslash leave no empty
  // component behind.
  EXPECT_EQ(host_path("C:\\a\\\\b\\"), drive() + "/a/b");
}

TEST_F(DosPath, ExactNameWinsOverOtherCases) {
  // The two folders differ only in case, so this needs a file system that tells cases apart.
  make("jorvu/test23");
  make("jorvu/Test23");
  EXPECT_EQ(host_path("c:\\jorvu\\test23\\x"), drive() + "/jorvu/test23/x");
  EXPECT_EQ(host_path("c:\\jorvu\\Test23\\x"), drive() + "/jorvu/Test23/x");
}

TEST_F(DosPath, OtherCaseResolvesToTheExistingEntry) {
  make("JORVU/Test23/b_riwa");
  // Only the folders exist yet, so they take the spelling on disk while the file's name stays as
  // written.
  EXPECT_EQ(host_path("c:\\jorvu\\test23\\B_RIWA\\D_KLA1.submit"),
            drive() + "/JORVU/Test23/b_riwa/D_KLA1.submit");
  // Once the file exists in another case, the last component follows the disk as well.
  touch("JORVU/Test23/b_riwa/d_kla1.SUBMIT");
  EXPECT_EQ(host_path("c:\\jorvu\\test23\\B_RIWA\\D_KLA1.submit"),
            drive() + "/JORVU/Test23/b_riwa/d_kla1.SUBMIT");
}

TEST_F(DosPath, SeveralCandidatesGiveTheFirstInByteOrder) {
  make("TeSt");
  make("tESt");
  make("TEst");
  // In bytes 'E' (0x45) comes before 'e' (0x65) and 'T' before 't', so the order is TEst, TeSt,
  // tESt. The winner is made last, so creation order does not give the same answer.
  EXPECT_EQ(host_path("c:\\test\\f"), drive() + "/TEst/f");
}

TEST_F(DosPath, CaseFoldingIsAsciiOnly) {
  make("\xc3\x89T\xc3\x89");  // "ÉTÉ": no ASCII fold makes it "été"
  // The T would fold, but the bytes 0x89 and 0xa9 differ and are not ASCII letters. The folder is
  // therefore no match, and the path keeps the name as written.
  EXPECT_EQ(host_path("c:\\\xc3\xa9t\xc3\xa9"), drive() + "/\xc3\xa9t\xc3\xa9");
}

TEST_F(DosPath, CommandTakesExactNamesFirstAndTheExeNameOnlyForARegularFile) {
  const std::string command = "c:\\condor\\bin\\condor_status.exe";
  // What the bin folder holds: a file, a folder, or a link to the entry named.
  struct Entry {
    enum class Kind { file, folder, link };
    const char* name;
    Kind kind = Kind::file;
    // Set for links only, and taken as a name within the bin folder.
    const char* target = nullptr;
  };
  using Kind = Entry::Kind;
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    // The name expected within the bin folder; with nothing there it is the plain name, without
    // .exe.
    const char* chosen;
  };
  // The rows run from exact names to names in other cases. An .exe name that is a folder or a
  // dangling link must not hide a usable plain name, while a link to a file counts as a file.
  const Case cases[] = {
      {"nothing there", {}, "condor_status"},
      {"the plain name", {{"condor_status"}}, "condor_status"},
      {"both exact names", {{"condor_status"}, {"condor_status.exe"}}, "condor_status.exe"},
      {"the .exe name is a folder",
       {{"condor_status.exe", Kind::folder}, {"condor_status"}},
       "condor_status"},
      {"the .exe name is a dangling link",
       {{"condor_status.exe", Kind::link, "missing"}, {"condor_status"}},
       "condor_status"},
      {"the .exe name links to a file",
       {{"real"}, {"condor_status.exe", Kind::link, "real"}},
       "condor_status.exe"},
      {"an exact plain name wins over an .exe name in another case",
       {{"condor_status"}, {"CONDOR_STATUS.EXE"}},
       "condor_status"},
      {"other cases only: the .exe name that is a file",
       {{"Condor_Status.exe", Kind::folder}, {"CONDOR_STATUS.EXE"}, {"CONDOR_STATUS"}},
       "CONDOR_STATUS.EXE"},
      {"other cases only: no .exe file",
       {{"CONDOR_STATUS.EXE", Kind::folder}, {"Condor_Status"}},
       "Condor_Status"},
  };
  for (const Case& c : cases) {
    // Spelled unlike the command's "condor\bin", so that every row also resolves the folders by
    // case and expects the spelling on disk.
    const fs::path bin = fs::path(drive()) / "Condor/BIN";
    // Entries left by the row before would be candidates in this one.
    fs::remove_all(fs::path(drive()) / "Condor");
    fs::create_directories(bin);
    for (const Entry& entry : c.entries) {
      switch (entry.kind) {
        case Kind::file:
          write_file(bin / entry.name, "x");
          break;
        case Kind::folder:
          fs::create_directory(bin / entry.name);
          break;
        case Kind::link:
          // The target need not exist: "missing" is never written, which makes that link dangle.
          fs::create_symlink(bin / entry.target, bin / entry.name);
          break;
      }
    }
    EXPECT_EQ(host_command_path(command), (bin / c.chosen).string()) << c.what;
  }
}

TEST_F(DosPath, CommandFollowsASymbolicLinkedBinFolder) {
  make("real/bin");
  touch("real/bin/condor_status");
  make("condor");
  // The expected path below goes through the link's own name, condor/bin, and not through real/bin
  // where it leads.
  fs::create_directory_symlink(fs::path(drive()) / "real/bin", fs::path(drive()) / "condor/bin");
  EXPECT_EQ(host_command_path("c:\\condor\\bin\\condor_status.exe"),
            drive() + "/condor/bin/condor_status");
}

TEST_F(DosPath, MakesTheMissingFoldersInsideDriveC) {
  const DriveC chosen(drive(), false);
  const std::string file = host_path("c:\\jorvu\\test23\\B_RIWA\\D_KLA1.submit");
  EXPECT_EQ(chosen.make_parent_folders(file).error, 0);
  EXPECT_TRUE(fs::is_directory(drive() + "/jorvu/test23/B_RIWA"));
  // Only the folders above the file are made, never the file itself.
  EXPECT_FALSE(fs::exists(file));
  // A second call finds the folders there and must still succeed.
  EXPECT_EQ(chosen.make_parent_folders(file).error, 0);
}

TEST_F(DosPath, ChosenDriveCMustExist) {
  const std::string missing = drive() + "/pool/c";
  EXPECT_EQ(DriveC(missing).make_parent_folders(missing + "/jorvu/D_KLA1.submit").error, ENOENT);
  // A file directly in the drive's root has no folder between to make, so the call succeeds
  // although the drive is missing; the line above needs one and gets ENOENT.
  EXPECT_EQ(DriveC(missing).make_parent_folders(missing + "/D_KLA1.submit").error, 0);
  EXPECT_FALSE(fs::exists(drive() + "/pool"));
}

// Where the folder that must hold the default drive C: is missing, there is no
// drive C:, and nothing is made.
TEST_F(DosPath, DefaultDriveCNeedsItsHomeFolder) {
  struct Case {
    std::optional<std::string> xdg;
    std::string home;
    std::string why_not;
  };
  const std::string t = drive();
  touch("file");
  // The link leads back to the test's own folder, so t/link/h3 and t/h3 are one place. The rows
  // below use it to spell the home folder in two ways.
  fs::create_directory_symlink(t, t + "/link");
  // An unset or relative XDG_DATA_HOME falls back to the home folder. An absolute one at or below
  // the missing home still blames the home; one elsewhere blames the missing folder above it. A
  // slash at the home's end is dropped in the message.
  const Case cases[] = {
      {std::nullopt, t + "/h3", "home folder " + t + "/h3 is missing"},
      {std::nullopt, t + "/h3/", "home folder " + t + "/h3 is missing"},
      {"relative", t + "/h3", "home folder " + t + "/h3 is missing"},
      {std::nullopt, t + "/file", "home folder " + t + "/file is not a folder"},
      {std::nullopt, t + "/file/h", "home folder " + t + "/file/h is not a folder"},
      {t + "/h3/.local/share", t + "/h3", "home folder " + t + "/h3 is missing"},
      {t + "/h3//data", t + "/h3/", "home folder " + t + "/h3 is missing"},
      {t + "/h3", t + "/h3", "home folder " + t + "/h3 is missing"},
      // The home folder in other spellings, and through a link: the same folder.
      {t + "/./h3", t + "/h3", "home folder " + t + "/h3 is missing"},
      {t + "//h3", t + "/h3", "home folder " + t + "/h3 is missing"},
      {t + "/link/h3", t + "/h3", "home folder " + t + "/h3 is missing"},
      {t + "/link/h3/data", t + "/h3", "home folder " + t + "/h3 is missing"},
      {t + "/x/../h3", t + "/h3", "home folder " + t + "/h3 is missing"},
      {t + "/h3", t + "/link/./h3/", "home folder " + t + "/link/./h3 is missing"},
      // The home folder below the data home, on the way to drive C:.
      {t + "/d", t + "/d/jobrunner", "home folder " + t + "/d/jobrunner is missing"},
      {t + "/data/xdg", t + "/h3", "folder " + t + "/data above XDG_DATA_HOME is missing"},
      {t + "/data/xdg/", "", "folder " + t + "/data above XDG_DATA_HOME is missing"},
  };
  for (const Case& c : cases) {
    NoDriveC why_not;
    // The first argument is the drive C: setting; null leaves it unset, so that the default is
    // worked out from the other two.
    const std::optional<DriveC> drive_c = DriveC::from_environment(
        nullptr, c.xdg ? c.xdg->c_str() : nullptr, c.home.c_str(), why_not);
    EXPECT_FALSE(drive_c.has_value()) << c.why_not;
    EXPECT_EQ(no_drive_c(why_not).why, "no drive C: folder: " + c.why_not);
  }
  // The two entries are "file" and "link", made above. Any more would mean that a refused drive
  // had left a folder behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(t), fs::directory_iterator()), 2);
}

// Sets the process's umask for a scope.
class Umask : NoCopy {
 public:
  // umask() sets the new mask and returns the old one, which the destructor puts back. The mask
  // belongs to the whole process, so without this it would leak into later tests.
  explicit Umask(mode_t mask) : old_(umask(mask)) {}
  ~Umask() { umask(old_); }

 private:
  mode_t old_;
};

// The file type bits are masked off, leaving the permission and special bits. A path that cannot
// be read gives 0, which equals none of the modes expected below, so a missing folder fails the
// check.
mode_t mode_of(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// The default drive C:'s own folders are made private, from the data home
// down; the folders inside drive C: as the umask says; folders already there
// keep their modes.
TEST_F(DosPath, DefaultDriveCIsMadePrivateAndTheFoldersInsideItPerTheUmask) {
  struct Case {
    const char* what;
    std::optional<std::string> xdg;                        // within the test's folder
    std::vector<std::pair<std::string, mode_t>> existing;  // folders made first, with modes
    std::vector<std::string> made_private;                 // the rest of the drive's path
  };
  const Case cases[] = {
      {"empty home",
       std::nullopt,
       {{"h", 0755}},
       {"h/.local", "h/.local/share", "h/.local/share/jobrunner",
        "h/.local/share/jobrunner/drive_c"}},
      {"home with .local",
       std::nullopt,
       {{"h", 0755}, {"h/.local", 0755}},
       {"h/.local/share", "h/.local/share/jobrunner", "h/.local/share/jobrunner/drive_c"}},
      {"home with the data home",
       std::nullopt,
       {{"h", 0711}, {"h/.local", 0751}, {"h/.local/share", 0775}},
       {"h/.local/share/jobrunner", "h/.local/share/jobrunner/drive_c"}},
      {"XDG_DATA_HOME missing",
       "xdg",
       {{"h", 0755}},
       {"xdg", "xdg/jobrunner", "xdg/jobrunner/drive_c"}},
      {"XDG_DATA_HOME missing, with a slash at its end",
       "xdg/",
       {{"h", 0755}},
       {"xdg", "xdg/jobrunner", "xdg/jobrunner/drive_c"}},
      {"XDG_DATA_HOME and its parent missing in the home folder",
       "h/data/xdg",
       {{"h", 0755}},
       {"h/data", "h/data/xdg", "h/data/xdg/jobrunner", "h/data/xdg/jobrunner/drive_c"}},
      {"XDG_DATA_HOME there",
       "xdg",
       {{"h", 0755}, {"xdg", 0755}},
       {"xdg/jobrunner", "xdg/jobrunner/drive_c"}},
  };
  // Two masks show which folders follow the umask: those inside the drive come out as 0755 and
  // 0775, while the private ones must be 0700 under both.
  for (const mode_t mask : {mode_t{022}, mode_t{002}}) {
    for (const Case& c : cases) {
      const std::string what = std::string(c.what) + (mask == 022 ? ", umask 022" : ", umask 002");
      const fs::path root = fs::path(drive()) / "case";
      // Folders left by the case before would count as already there and keep their modes.
      fs::remove_all(root);
      fs::create_directory(root);
      for (const auto& [folder, mode] : c.existing) {
        fs::create_directory(root / folder);
        // The mode is set in a step of its own because create_directory is subject to the umask:
        // 0775 would come out as 0755 under 022.
        fs::permissions(root / folder, static_cast<fs::perms>(mode));
      }
      // In force until the end of this pass of the loop, so it covers the making of the drive, and
      // the old mask is back before the next case sets up its folders.
      const Umask umask_for_the_run(mask);
      NoDriveC why_not;
      // Kept in a named string because the call below is given a pointer into it. An unset
      // variable is passed as null, not as the empty text held here.
      const std::string xdg = c.xdg ? (root / *c.xdg).string() : "";
      const std::optional<DriveC> drive_c = DriveC::from_environment(
          nullptr, c.xdg ? xdg.c_str() : nullptr, (root / "h").c_str(), why_not);
      ASSERT_TRUE(drive_c.has_value()) << what << ": " << no_drive_c(why_not).why;
      const std::string file = drive_c->file_path("c:\\jorvu\\test23\\B_RIWA\\D_KLA1.submit");
      ASSERT_EQ(drive_c->make_parent_folders(file).error, 0) << what;
      for (const auto& [folder, mode] : c.existing) {
        // Exact equality shows that folders found on the way are neither tightened to 0700 nor
        // changed to suit the umask.
        EXPECT_EQ(mode_of((root / folder).string()), mode) << what << ": " << folder;
      }
      // Relies on the last entry of made_private being the drive folder itself, so a new row must
      // keep that order.
      const std::string drive_folder = (root / c.made_private.back()).string();
      for (const std::string& folder : c.made_private) {
        EXPECT_EQ(mode_of((root / folder).string()), 0700) << what << ": " << folder;
      }
      for (const char* folder : {"/jorvu", "/jorvu/test23", "/jorvu/test23/B_RIWA"}) {
        EXPECT_EQ(mode_of(drive_folder + folder), 0777 & ~mask) << what << ": " << folder;
      }
      // Both sides are compared in normal form, so the slash at the end of "xdg/" cannot decide
      // the result.
      EXPECT_EQ(fs::path(file).lexically_normal(),
                fs::path(drive_folder + "/jorvu/test23/B_RIWA/D_KLA1.submit"))
          << what;
    }
  }
}

// A home folder that goes after the drive was found is not made either, nor
// one written with a doubled separator.
TEST_F(DosPath, HomeFolderIsNeverMade) {
  // A data home below the home folder, one after a doubled separator, and the home folder itself.
  for (const char* data_home : {"/.local/share", "//data", "/"}) {
    const std::string home = drive() + "/h";
    // The second argument is the length of the home folder's part of the path, which marks where
    // making folders may begin. The home is absent from the start here, as if it had gone after
    // the drive was found.
    const DriveC drive_c(home + data_home + "/jobrunner/drive_c", home.size());
    const std::string file = drive_c.file_path("c:\\jorvu\\D_KLA1.submit");
    EXPECT_EQ(drive_c.make_parent_folders(file).error, ENOENT) << data_home;
    EXPECT_FALSE(fs::exists(home)) << data_home;
  }
}

// The folder step tells the file it found in the way, and names the first
// folder that file kept from being made.
TEST_F(DosPath, AFileInThePlaceOfAFolderIsReported) {
  // An ordinary file now has the name that the first two paths need for a folder.
  touch("jorvu");
  struct Case {
    const char* dos_path;
    int error;
    // The first folder that could not be made, not the deepest one wanted: both paths through
    // "jorvu" name /jorvu/test23. It is empty on success.
    std::string folder;
    std::string in_the_way;
  } const cases[] = {
      {"c:\\jorvu\\test23\\D_KLA1.submit", ENOTDIR, drive() + "/jorvu/test23", drive() + "/jorvu"},
      {"c:\\jorvu\\test23\\B_RIWA\\D_KLA1.submit", ENOTDIR, drive() + "/jorvu/test23",
       drive() + "/jorvu"},
      {"c:\\pool\\c\\D_KLA1.submit", 0, "", ""},
  };
  const DriveC drive_c(drive());
  for (const Case& c : cases) {
    const DriveC::FolderResult made = drive_c.make_parent_folders(host_path(c.dos_path));
    EXPECT_EQ(made.error, c.error) << c.dos_path;
    EXPECT_EQ(made.folder, c.folder) << c.dos_path;
    EXPECT_EQ(made.in_the_way, c.in_the_way) << c.dos_path;
  }
  // The drive's own folder is missing here, which is an error with no file to blame: in_the_way
  // must stay empty, unlike in the ENOTDIR rows above.
  const DriveC missing(drive() + "/none");
  const DriveC::FolderResult made = missing.make_parent_folders(drive() + "/none/a/D_KLA1.submit");
  EXPECT_EQ(made.error, ENOENT);
  EXPECT_EQ(made.in_the_way, "") << "nothing in the way";
}

// The folder chosen is where file paths lead; a default folder is made on
// first use, a chosen one must exist.
TEST_F(DosPath, DriveCIsTheSettingThenXdgThenHome) {
  struct Case {
    std::optional<std::string> drive_c;
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    // No value means that no drive C: is to be found, as when neither the setting nor a home
    // folder is given.
    std::optional<std::string> folder;
    bool is_default;
  };
  const std::string t = drive();
  // A default drive needs its home folder to exist, so this one is made first; t/pool/c is left
  // missing on purpose, as the chosen drive that must not be made.
  make("home/u");
  // The setting wins even when relative, and an empty one counts as unset. XDG_DATA_HOME comes
  // next, but only when absolute and not empty. The home folder comes last, and an empty HOME is
  // no better than none.
  const Case cases[] = {
      {t + "/pool/c", t + "/xdg", t + "/home/u", t + "/pool/c", false},
      {"relative/c", std::nullopt, t + "/home/u", "relative/c", false},
      {"", t + "/xdg", t + "/home/u", t + "/xdg/jobrunner/drive_c", true},
      {std::nullopt, "", t + "/home/u", t + "/home/u/.local/share/jobrunner/drive_c", true},
      {std::nullopt, "not/absolute", t + "/home/u", t + "/home/u/.local/share/jobrunner/drive_c",
       true},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
      {std::nullopt, std::nullopt, "", std::nullopt, false},
  };
  // Keeps unset (null) apart from set but empty (""). It takes its argument by reference, so the
  // pointer leads into the row itself and stays valid during the call.
  const auto c_str = [](const std::optional<std::string>& value) {
    return value ? value->c_str() : nullptr;
  };
  for (const Case& c : cases) {
    NoDriveC why_not;
    const std::optional<DriveC> drive_c =
        DriveC::from_environment(c_str(c.drive_c), c_str(c.xdg), c_str(c.home), why_not);
    // An ASSERT, since it ends the test on a mismatch: past the check below, both drive_c and
    // c.folder hold a value and may be dereferenced.
    ASSERT_EQ(drive_c.has_value(), c.folder.has_value());
    if (!drive_c) {
      EXPECT_EQ(no_drive_c(why_not).why, "no drive C: folder: set JOBRUNNER_DRIVE_C or HOME");
      continue;
    }
    const std::string file = drive_c->file_path("c:\\jorvu\\D_KLA1.submit");
    EXPECT_EQ(file, *c.folder + "/jorvu/D_KLA1.submit");
    // The row with "relative/c" checks the path only, since making folders there would depend on
    // the working directory of the test run.
    if (c.folder->starts_with('/')) {
      EXPECT_EQ(drive_c->make_parent_folders(file).error, c.is_default ? 0 : ENOENT) << *c.folder;
      // Checks the disk as well as the error code: "jorvu" appears in a default drive and not in
      // the missing chosen one.
      EXPECT_EQ(fs::is_directory(*c.folder + "/jorvu"), c.is_default) << *c.folder;
    }
  }
}

}  // namespace

#include "dos_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "temporary_folder.h"

namespace {

namespace fs = std::filesystem;

class DosPath : public testing::Test {
 protected:
  std::string drive() const { return folder_.path().string(); }
  void make(const std::string& relative) { fs::create_directories(folder_.path() / relative); }
  void touch(const std::string& relative) { write_file(folder_.path() / relative, "x"); }

 private:
  TemporaryFolder folder_;
};

TEST_F(DosPath, MissingComponentsKeepTheirNamesAsWritten) {
  EXPECT_EQ(host_path(drive(), "c:\\jorvu\\test23\\B_RIWA\\D_KLA1.submit"),
            drive() + "/jorvu/test23/B_RIWA/D_KLA1.submit");
  EXPECT_EQ(host_path(drive(), "C:\\a\\\\b\\"), drive() + "/a/b");
}

TEST_F(DosPath, ExactNameWinsOverOtherCases) {
  make("jorvu/test23");
  make("jorvu/Test23");
  EXPECT_EQ(host_path(drive(), "c:\\jorvu\\test23\\x"), drive() + "/jorvu/test23/x");
  EXPECT_EQ(host_path(drive(), "c:\\jorvu\\Test23\\x"), drive() + "/jorvu/Test23/x");
}

TEST_F(DosPath, OtherCaseResolvesToTheExistingEntry) {
  make("JORVU/Test23/b_riwa");
  EXPECT_EQ(host_path(drive(), "c:\\jorvu\\test23\\B_RIWA\\D_KLA1.submit"),
            drive() + "/JORVU/Test23/b_riwa/D_KLA1.submit");
  touch("JORVU/Test23/b_riwa/d_kla1.SUBMIT");
  EXPECT_EQ(host_path(drive(), "c:\\jorvu\\test23\\B_RIWA\\D_KLA1.submit"),
            drive() + "/JORVU/Test23/b_riwa/d_kla1.SUBMIT");
}

TEST_F(DosPath, SeveralCandidatesGiveTheFirstInByteOrder) {
  make("TeSt");
  make("tESt");
  make("TEst");
  EXPECT_EQ(host_path(drive(), "c:\\test\\f"), drive() + "/TEst/f");
}

TEST_F(DosPath, CaseFoldingIsAsciiOnly) {
  make("\xc3\x89T\xc3\x89");  // "ÉTÉ": no ASCII fold makes it "été"
  EXPECT_EQ(host_path(drive(), "c:\\\xc3\xa9t\xc3\xa9"), drive() + "/\xc3\xa9t\xc3\xa9");
}

TEST_F(DosPath, CommandUsesExeWhereItExistsAndTheBareNameOtherwise) {
  const std::string command = "c:\\condor\\bin\\condor_status.exe";
  make("Condor/BIN");
  EXPECT_EQ(host_command_path(drive(), command), drive() + "/Condor/BIN/condor_status");
  touch("Condor/BIN/condor_status");
  EXPECT_EQ(host_command_path(drive(), command), drive() + "/Condor/BIN/condor_status");
  touch("Condor/BIN/CONDOR_STATUS.EXE");
  EXPECT_EQ(host_command_path(drive(), command), drive() + "/Condor/BIN/CONDOR_STATUS.EXE");
  EXPECT_EQ(host_command_path(drive(), "c:\\condor\\bin\\tool"), drive() + "/Condor/BIN/tool");
}

TEST_F(DosPath, CommandFollowsASymbolicLinkedBinFolder) {
  make("real/bin");
  touch("real/bin/condor_status");
  make("condor");
  fs::create_directory_symlink(fs::path(drive()) / "real/bin", fs::path(drive()) / "condor/bin");
  EXPECT_EQ(host_command_path(drive(), "c:\\condor\\bin\\condor_status.exe"),
            drive() + "/condor/bin/condor_status");
}

TEST_F(DosPath, MakesTheMissingFoldersInsideDriveC) {
  const DriveC chosen{drive(), false};
  const std::string file = host_path(drive(), "c:\\jorvu\\test23\\B_RIWA\\D_KLA1.submit");
  EXPECT_EQ(make_parent_folders(chosen, file), 0);
  EXPECT_TRUE(fs::is_directory(drive() + "/jorvu/test23/B_RIWA"));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(make_parent_folders(chosen, file), 0);
}

TEST_F(DosPath, ChosenDriveCMustExistButTheDefaultIsMade) {
  const std::string missing = drive() + "/home/.local/share/jobrunner/drive_c";
  const std::string file = missing + "/jorvu/D_KLA1.submit";
  EXPECT_EQ(make_parent_folders(DriveC{missing, false}, file), ENOENT);
  EXPECT_FALSE(fs::exists(drive() + "/home"));
  EXPECT_EQ(make_parent_folders(DriveC{missing, true}, file), 0);
  EXPECT_TRUE(fs::is_directory(missing + "/jorvu"));
}

TEST_F(DosPath, AFileInThePlaceOfAFolderIsReported) {
  touch("jorvu");
  const std::string file = host_path(drive(), "c:\\jorvu\\test23\\D_KLA1.submit");
  EXPECT_EQ(make_parent_folders(DriveC{drive(), false}, file), ENOTDIR);
}

TEST(DriveC, ChoosesTheSettingThenXdgThenHome) {
  struct Case {
    const char* drive_c;
    const char* xdg;
    const char* home;
    std::optional<std::string> folder;
    bool is_default;
  };
  const Case cases[] = {
      {"/pool/c", "/xdg", "/home/u", "/pool/c", false},
      {"relative/c", nullptr, "/home/u", "relative/c", false},
      {"", "/xdg", "/home/u", "/xdg/jobrunner/drive_c", true},
      {nullptr, "", "/home/u", "/home/u/.local/share/jobrunner/drive_c", true},
      {nullptr, "not/absolute", "/home/u", "/home/u/.local/share/jobrunner/drive_c", true},
      {nullptr, nullptr, nullptr, std::nullopt, false},
      {nullptr, nullptr, "", std::nullopt, false},
  };
  for (const Case& c : cases) {
    const std::optional<DriveC> drive = drive_c(c.drive_c, c.xdg, c.home);
    ASSERT_EQ(drive.has_value(), c.folder.has_value());
    if (drive) {
      EXPECT_EQ(drive->folder, *c.folder);
      EXPECT_EQ(drive->is_default, c.is_default);
    }
  }
}

}  // namespace

// The built jobrunner end to end: what a user sees on the console, in the
// submit file and in the exit status.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "golden.h"
#include "program_fixture.h"

namespace {

namespace fs = std::filesystem;

TEST_F(Program, TypicalRunAnnouncesWritesWaitsAndShowsThePool) {
  install_status_tool();
  const ProgramResult result = run({"1", "in1", "in2"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "Job Time: 1" + marker);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(read_file(submit_file()), golden_submit_file());
  EXPECT_GE(result.seconds, 1.0);
}

TEST_F(Program, ConsoleShowsAnnouncementThenOverrunThenTool) {
  install_status_tool();
  struct Case {
    std::string job_time;
    std::string out;
  };
  const Case cases[] = {
      {"0", "Job Time: 0" + marker},
      {"-3", "Job Time: -3" + overrun + "-3 seonds" + marker},
      {"40000", "Job Time: -25536" + overrun + "-25536 seonds" + marker},
      {"abc", "Job Time: 0" + marker},
  };
  for (const Case& c : cases) {
    const ProgramResult result = run({c.job_time});
    EXPECT_EQ(result.exit_status, 0) << c.job_time;
    EXPECT_EQ(result.out, c.out) << c.job_time;
    EXPECT_EQ(result.err, "") << c.job_time;
    EXPECT_LT(result.seconds, 30.0) << c.job_time << " must not wait";
  }
  EXPECT_TRUE(read_file(submit_file()).ends_with("\r\nArguments =\r\nqueue"));
}

TEST_F(Program, WaitsTheJobTimeFromItsOwnStart) {
  install_status_tool();
  const ProgramResult result = run({"2"});
  EXPECT_EQ(result.out, "Job Time: 2" + marker);
  EXPECT_GE(result.seconds, 2.0);
  EXPECT_LT(result.seconds, 30.0);
}

TEST_F(Program, AnnouncementIsShownBeforeTheWait) {
  install_status_tool();
  RunningProgram running(JOBRUNNER_PATH, {"3"}, environment(), RunOptions{});
  std::string shown;
  for (int waited = 0; waited < 200 && shown.empty(); ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    shown = read_file(running.out_path());
  }
  const ProgramResult result = running.wait();
  EXPECT_EQ(shown, "Job Time: 3") << "not written out within 2 s of a 3 s run";
  EXPECT_EQ(result.out, "Job Time: 3" + marker);
}

TEST_F(Program, WithoutAJobTimeItOnlyPrintsUsage) {
  install_status_tool();
  const ProgramResult result = run({});
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "usage: jobrunner job_time [job_argument ...]\n");
  EXPECT_FALSE(fs::exists(drive() / "jorvu"));
}

TEST_F(Program, ArgumentWithALineBreakIsRefusedAndTheEarlierFileKept) {
  install_status_tool();
  ASSERT_EQ(run({"0", "in1", "in2"}).exit_status, 0);
  for (const std::string injected : {"x\nqueue 5", "x\rexecutable = /bin/evil"}) {
    const ProgramResult result = run({"0", "fine", injected});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err,
              "jobrunner: submit file not written: job argument 2 holds a line break\n");
    EXPECT_EQ(result.out, "Job Time: 0" + marker);
    EXPECT_EQ(read_file(submit_file()), golden_submit_file());
  }
}

TEST_F(Program, UnwritableSubmitFileIsReportedAndTheRunGoesOn) {
  install_status_tool();
  write_file(drive() / "jorvu", "a file where a folder belongs");
  const ProgramResult result = run({"0", "in1"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err,
            "jobrunner: cannot write " + submit_file().string() + ": Not a directory\n");
  EXPECT_EQ(result.out, "Job Time: 0" + marker);
}

TEST_F(Program, OverrunWithAnUnwritableFileStillSaysBoth) {
  install_status_tool();
  write_file(drive() / "jorvu", "");
  const ProgramResult result = run({"-1"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "Job Time: -1" + overrun + "-1 seonds" + marker);
}

TEST_F(Program, MissingStatusToolIsReportedButDoesNotFailTheRun) {
  const ProgramResult result = run({"0"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "Job Time: 0");
  EXPECT_EQ(result.err, "jobrunner: cannot run c:\\condor\\bin\\condor_status.exe as " +
                            (drive() / "condor/bin/condor_status").string() +
                            ": No such file or directory\n");
  EXPECT_TRUE(fs::exists(submit_file()));
}

TEST_F(Program, StatusToolWithExeSuffixIsPreferred) {
  install_status_tool("condor_status");
  write_script(drive() / "condor/bin/condor_status.exe", "echo exe");
  EXPECT_EQ(run({"0"}).out, "Job Time: 0exe\n");
}

TEST_F(Program, ShorterRunAfterALongerOneLeavesNoTrace) {
  install_status_tool();
  const std::vector<std::string> many(2000, "a-long-argument");
  std::vector<std::string> long_run = {"0"};
  long_run.insert(long_run.end(), many.begin(), many.end());
  ASSERT_EQ(run(long_run).exit_status, 0);
  ASSERT_GT(fs::file_size(submit_file()), 30'000U);
  ASSERT_EQ(run({"0", "in1", "in2"}).exit_status, 0);
  EXPECT_EQ(read_file(submit_file()), golden_submit_file());
}

TEST_F(Program, ExistingFoldersInOtherCaseReceiveTheFile) {
  install_status_tool();
  fs::create_directories(drive() / "jorvu/Test23");
  ASSERT_EQ(run({"0", "in1", "in2"}).exit_status, 0);
  EXPECT_EQ(read_file(drive() / "jorvu/Test23/B_RIWA/D_KLA1.submit"), golden_submit_file());
  EXPECT_FALSE(fs::exists(drive() / "jorvu/test23"));
  // Nothing but the submit file is left in its folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(drive() / "jorvu/Test23/B_RIWA"),
                          fs::directory_iterator()),
            1);
}

TEST_F(Program, NewFileHasTheUmasksPermissions) {
  install_status_tool();
  ASSERT_EQ(run({"0"}).exit_status, 0);
  fs::permissions(submit_file(), fs::perms::owner_read);
  const mode_t old_mask = umask(027);
  const ProgramResult result = run({"0"});
  umask(old_mask);
  ASSERT_EQ(result.exit_status, 0);
  EXPECT_EQ(fs::status(submit_file()).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(Program, DefaultDriveCIsUnderXdgDataHomeAndMadeOnFirstUse) {
  const fs::path home = folder_.path() / "home";
  const ProgramResult result = run_program(JOBRUNNER_PATH, {"0", "in1", "in2"},
                                           {"PATH=/usr/bin:/bin", "HOME=" + home.string()});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(read_file(home / ".local/share/jobrunner/drive_c/jorvu/test23/B_RIWA/D_KLA1.submit"),
            golden_submit_file());
}

}  // namespace

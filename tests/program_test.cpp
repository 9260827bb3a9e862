// SPDX-License-Identifier: Apache-2.0
// The built jobrunner end to end on Linux: what a user sees on the console, in
// the submit file and in the exit status, where Linux has more to show than
// the cases both platforms share.

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "emulator.h"
#include "golden.h"
#include "program_fixture.h"

namespace {

namespace fs = std::filesystem;

// The output is read from the capture file while the program still runs, so the announcement has
// to be flushed before the wait starts and not merely at exit.
TEST_F(Program, AnnouncementIsShownBeforeTheWait) {
  install_marker_tool();
  const auto running = start({"3"});
  std::string shown;
  // At most 200 rounds of 10 ms make 2 s, which ends before the 3 s run does. Text found here
  // therefore cannot come from a flush at exit.
  for (int waited = 0; waited < 200 && shown.empty(); ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    shown = read_file(running->out_path());
  }
  const ProgramResult result = running->wait();
  // This compares the first read that was not empty, so the announcement must reach the file
  // whole. Written in pieces, it could be caught half done.
  EXPECT_EQ(shown, "Job Time: 3") << "not written out within 2 s of a 3 s run";
  EXPECT_EQ(result.out, "Job Time: 3" + marker());
}

// Both names exist here. The output holds only the word from the .exe script, so the plain tool
// must neither run instead nor run as well.
TEST_F(Program, StatusToolWithExeSuffixIsPreferred) {
  install_marker_tool();
  write_script(drive() / "condor/bin/condor_status.exe", "echo exe");
  EXPECT_EQ(run({"0"}).out, "Job Time: 0exe\n");
}

// An entry that bears the .exe name but leads to no file, be it a folder or a link to nothing,
// must count as absent, and without a word on stderr.
TEST_F(Program, ExeNameThatIsNoFileLeavesThePlainName) {
  for (const bool as_folder : {true, false}) {
    // Each round starts from an empty tool folder: create_symlink throws if the folder made in the
    // first round still holds the name.
    fs::remove_all(drive() / "condor");
    install_marker_tool();
    const fs::path exe = drive() / "condor/bin/condor_status.exe";
    if (as_folder) {
      fs::create_directory(exe);
    } else {
      fs::create_symlink(drive() / "condor/bin/missing", exe);
    }
    const ProgramResult result = run({"0"});
    EXPECT_EQ(result.out, "Job Time: 0" + marker()) << (as_folder ? "folder" : "dangling link");
    EXPECT_EQ(result.err, "") << (as_folder ? "folder" : "dangling link");
  }
}

// The probe leaves a hexadecimal mask in which signal n is bit n - 1. With SIGINT (2) and SIGQUIT
// (3) ignored, the expected mask is 0x2 | 0x4 = 0x6. Equality also catches a signal that the
// program itself left ignored for the tool.
TEST_F(Program, ToolStartsWithTheSignalDispositionsTheProgramWasGiven) {
  if (emulated()) {
    GTEST_SKIP() << qemu_catches_ignored_signals;
  }
  const fs::path probe = install_signal_probe();
  const std::vector<int> cases[] = {
      {}, {SIGHUP}, {SIGINT, SIGQUIT}, {SIGPIPE, SIGXFSZ}, {SIGTERM, SIGUSR1, 32, 33, 40},
  };
  for (const std::vector<int>& ignored : cases) {
    // Without this, a run whose tool wrote nothing could pass or fail on the mask of the case
    // before.
    fs::remove(probe);
    unsigned long long expected = 0;
    for (const int signal : ignored) {
      expected |= 1ULL << (signal - 1);
    }
    RunOptions options;
    options.ignored_signals = ignored;
    ASSERT_EQ(run({"0"}, options).exit_status, 0);
    EXPECT_EQ(std::stoull(read_file(probe), nullptr, 16), expected)
        << "started with " << ignored.size() << " ignored; the tool saw " << read_file(probe);
  }
}

TEST_F(Program, ToolStartsWithTheSignalsBlockedThatTheProgramWasGiven) {
  const fs::path probe = install_signal_probe("SigBlk");
  // 32 and 33 are glibc's own, which its sigprocmask will not block.
  const std::vector<int> cases[] = {
      {}, {SIGUSR1}, {SIGINT, SIGTERM, SIGTSTP}, {32, 33}, {SIGHUP, SIGPIPE, 32, 33, 40, 64},
  };
  bool real_time_left_out = false;
  for (const std::vector<int>& blocked : cases) {
    fs::remove(probe);
    unsigned long long expected = 0;
    for (const int signal : blocked) {
      expected |= 1ULL << (signal - 1);
    }
    // Signal 32 is bit 31, so the shift is nonzero as soon as a case holds a signal from 32 up.
    // Such a case is left out whole, its ordinary signals included.
    if (emulated() && expected >> 31 != 0) {
      real_time_left_out = true;
      continue;
    }
    RunOptions options;
    options.blocked_signals = blocked;
    ASSERT_EQ(run({"0", "in1"}, options).exit_status, 0);
    EXPECT_EQ(std::stoull(read_file(probe), nullptr, 16), expected)
        << "started with " << blocked.size() << " blocked; the tool saw " << read_file(probe);
  }
  // GTEST_SKIP returns from the test, so it waits until the other cases have been checked.
  if (real_time_left_out) {
    GTEST_SKIP() << "the cases with real-time signals: " << qemu_moves_real_time_signals;
  }
}

TEST_F(Program, ErrorLineStartsALineOfItsOwnOnTheTerminal) {
  if (emulated()) {
    GTEST_SKIP() << "each case ends with the status tool's error line: " << qemu_vfork_is_fork;
  }
  const std::string refused =
      "jobrunner: submit file not written: job argument 1 holds a line break\r\n";
  // The line names the tool twice: by its drive C: path with the .exe suffix, and by the plain
  // path on disk that could not be run.
  const std::string no_tool = "jobrunner: cannot run c:\\condor\\bin\\condor_status.exe as " +
                              (drive() / "condor/bin/condor_status").string() +
                              ": No such file or directory\r\n";
  // This text brings its own line break in front and ends without one. After a finished error line
  // it leaves an empty line, and an error that comes after it needs a break again.
  const std::string overrun_line = "\r\n Error, time taken greater than -1 seonds";
  struct Case {
    std::vector<std::string> arguments;
    std::string terminal;
  };
  // No status tool is installed, so every run ends with an error too. The
  // terminal shows each line feed as CR LF.
  const Case cases[] = {
      {{"0"}, "Job Time: 0\r\n" + no_tool},
      // Only an error that follows the open line needs the break.
      {{"0", "x\ny"}, "Job Time: 0\r\n" + refused + no_tool},
      {{"-1"}, "Job Time: -1" + overrun_line + "\r\n" + no_tool},
      {{"-1", "x\ny"}, "Job Time: -1\r\n" + refused + overrun_line + "\r\n" + no_tool},
  };
  for (const Case& c : cases) {
    RunOptions options;
    // With both streams on one terminal, the result holds them in the order they were written,
    // which is what shows where a break was put.
    options.stdout_to = RunOptions::Stdout::terminal;
    options.stderr_to_terminal = true;
    const ProgramResult result = run(c.arguments, options);
    EXPECT_EQ(result.terminal, c.terminal)
        << c.arguments.size() << " arguments, " << c.arguments[0];
  }
}

// The unfinished "Job Time: 0" is on a different screen from the error, so a break would only put
// an empty line before the error and split nothing.
TEST_F(Program, ErrorLineStaysAsItWasWhereStdoutIsAnotherTerminal) {
  install_marker_tool();
  RunOptions options;
  options.stdout_to = RunOptions::Stdout::own_terminal;
  options.stderr_to_terminal = true;
  const ProgramResult result = run({"0", "x\ny"}, options);
  EXPECT_EQ(result.terminal,
            "jobrunner: submit file not written: job argument 1 holds a line break\r\n");
  EXPECT_EQ(result.out, "Job Time: 0[status tool ran with 0 arguments]\r\n");
}

// No status tool is installed, so a second error follows the first; hence only the start of the
// terminal's text is compared. A break put before the error would fail that check.
TEST_F(Program, ErrorLineStaysAsItWasWhereStdoutIsAFile) {
  RunOptions options;
  options.stderr_to_terminal = true;
  const ProgramResult result = run({"0", "x\ny"}, options);
  EXPECT_EQ(result.out, "Job Time: 0");
  EXPECT_TRUE(result.terminal.starts_with("jobrunner: submit file not written: "))
      << result.terminal;
}

// The -1 makes the run late at once, so the overrun text proves that pacing went on after the
// failed write without costing the test any time.
TEST_F(Program, WithoutAnyDriveCFolderItSaysSoAndStillPaces) {
  // No JOBRUNNER_DRIVE_C, XDG_DATA_HOME or HOME: nowhere to put drive C:.
  const ProgramResult result = start({"-1", "in1"}, {}, {"PATH=/usr/bin:/bin"})->wait();
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "Job Time: -1" + overrun() + "-1 seonds");
  EXPECT_EQ(result.err,
            "jobrunner: submit file not written: no drive C: folder: set JOBRUNNER_DRIVE_C or "
            "HOME\njobrunner: cannot run c:\\condor\\bin\\condor_status.exe: no drive C: "
            "folder\n");
}

// Only a terminal whose TERM names one shows the countdown. A terminal that
// gives no width (this one) counts as 80 columns wide.
TEST_F(Program, CountdownNeedsATermThatNamesATerminal) {
  install_marker_tool();
  struct Case {
    std::string term;  // an environment entry
    bool shown;
  };
  const Case cases[] = {{"", false}, {"TERM=", false}, {"TERM=dumb", false}, {"TERM=xterm", true}};
  std::vector<std::unique_ptr<RunningProgram>> runs;  // at once: each waits 2 s
  for (const Case& c : cases) {
    // The local variable hides the fixture's function of the same name even inside its own
    // initializer, so this-> is needed.
    std::vector<std::string> environment = this->environment();
    // An empty entry stands for no TERM at all, which is a different case from "TERM=", where it
    // is set but empty.
    if (!c.term.empty()) {
      environment.push_back(c.term);
    }
    RunOptions options;
    options.stderr_to_terminal = true;
    runs.push_back(start({"2"}, options, environment));
  }
  // The runs were started in the order of the cases, so the same index pairs each result with its
  // case.
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Case& c = cases[i];
    const ProgramResult result = runs[i]->wait();
    EXPECT_EQ(result.exit_status, 0) << c.term;
    EXPECT_EQ(result.out, "Job Time: 2" + marker()) << c.term;
    EXPECT_EQ(result.terminal.find("jobrunner: 0:02 left") != std::string::npos, c.shown)
        << c.term << ": " << result.terminal;
  }
}

// A signal blocked when the run started stays blocked through the countdown:
// SIGINT meanwhile neither ends the run nor erases anything.
TEST_F(Program, SignalBlockedAtStartStaysBlockedThroughTheCountdown) {
  install_marker_tool();
  std::vector<std::string> environment = this->environment();
  environment.push_back("TERM=xterm");
  RunOptions options;
  options.stderr_to_terminal = true;
  options.blocked_signals = {SIGINT};
  const auto running = start({"3"}, options, environment);
  // Half of the 3 s wait has gone by, so the signal is sent while the countdown is on.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // A blocked signal stays pending. If the countdown unblocked SIGINT even briefly, it would be
  // delivered then, and its default action would end the run before the tool's output.
  kill(running->pid(), SIGINT);
  const ProgramResult result = running->wait();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "Job Time: 3" + marker());
  EXPECT_NE(result.terminal.find("jobrunner: 0:01 left"), std::string::npos) << result.terminal;
}

TEST_F(Program, DefaultDriveCIsUnderXdgDataHomeAndMadeOnFirstUse) {
  const fs::path home = folder_.path() / "home";
  // The test makes the home folder itself, because a run does not create a missing one; only the
  // folders below it are the run's to make.
  fs::create_directory(home);
  const ProgramResult result =
      start({"0", "in1", "in2"}, {}, {"PATH=/usr/bin:/bin", "HOME=" + home.string()})->wait();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(read_file(home / ".local/share/jobrunner/drive_c/jorvu/test23/B_RIWA/D_KLA1.submit"),
            golden_submit_file());
}

TEST_F(Program, MissingHomeFolderIsNotMadeAndTheRunSaysSo) {
  // Two levels are missing, so the last check can look for the upper one: a run that began to make
  // the path would leave "gone" behind even if it got no further.
  const fs::path home = folder_.path() / "gone/h3";
  const ProgramResult result =
      start({"-1", "in1"}, {}, {"PATH=/usr/bin:/bin", "HOME=" + home.string()})->wait();
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "Job Time: -1" + overrun() + "-1 seonds");
  // The reason is given in full once, with the submit file; the status tool's line only says that
  // there is no folder.
  EXPECT_EQ(result.err,
            "jobrunner: submit file not written: no drive C: folder: home folder " + home.string() +
                " is missing\njobrunner: cannot run c:\\condor\\bin\\condor_status.exe: "
                "no drive C: folder\n");
  EXPECT_FALSE(fs::exists(folder_.path() / "gone"));
}

}  // namespace

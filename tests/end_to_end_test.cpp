// SPDX-License-Identifier: Apache-2.0
// The built jobrunner end to end, the cases Linux and Windows share: what a
// user sees on the console, in the submit file and in the exit status.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "emulator.h"
#include "golden.h"
#include "program_fixture.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Exactly one line, ending as the platform ends it.
void expect_one_line(const std::string& text, const std::string& start) {
  EXPECT_TRUE(text.starts_with(start)) << text;
  EXPECT_TRUE(text.ends_with(Program::line_break)) << text;
  // Together with the check above, a count of one means that the only line feed is the one in the
  // closing line break. This holds for LF and for CR LF.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  // The sum is the length of a line that stops right after `start`, so strictly more means that at
  // least one character of explanation follows it.
  EXPECT_GT(text.size(), start.size() + Program::line_break.size()) << "no reason given";
}

// The expected output has no line break between "Job Time: 1" and the tool's own output, so the
// two stand on one console line.
TEST_F(EndToEnd, TypicalRunAnnouncesWritesWaitsAndShowsThePool) {
  install_marker_tool();
  const ProgramResult result = run({"1", "in1", "in2"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "Job Time: 1" + marker());
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(read_file(submit_file()), golden_submit_file());
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
  // The lower bound proves the wait. The upper one is far above the job time, so a slow start of
  // the program or its tool does not fail the test.
  EXPECT_GE(result.seconds, 1.0);
  EXPECT_LT(result.seconds, 30.0);
}

// The rule these cases pin: skip leading white space, take one sign, read decimal digits up to the
// first other character, and keep the low 16 bits as a signed number. So 40000 becomes 40000 -
// 65536 = -25536, 98304 becomes 32768 and then -32768, 65536 becomes 0, and "0x10" stops at the x.
// With no digits the result is 0, and an empty string is still a job time, unlike no argument at
// all. Every result is zero or negative, and a negative one adds the overrun text with the reduced
// number.
TEST_F(EndToEnd, JobTimeFollowsTheIntegerRuleAndNegativeOnesOverrun) {
  install_marker_tool();
  struct Case {
    std::string job_time;
    std::string out;
  };
  // None of these waits.
  const Case cases[] = {
      {"0", "Job Time: 0"},
      {"abc", "Job Time: 0"},
      {"", "Job Time: 0"},
      {"+0", "Job Time: 0"},
      {"0x10", "Job Time: 0"},
      {"65536", "Job Time: 0"},
      {"-3", "Job Time: -3" + overrun() + "-3 seonds"},
      {" \t-5", "Job Time: -5" + overrun() + "-5 seonds"},
      {"-5abc", "Job Time: -5" + overrun() + "-5 seonds"},
      {"40000", "Job Time: -25536" + overrun() + "-25536 seonds"},
      {"98304", "Job Time: -32768" + overrun() + "-32768 seonds"},
      // Bytes above 0x7F, as signed and as unsigned char: Latin-1's and
      // UTF-8's no-break space and next line, superscript three, 0xFF.
      {std::string("\xa0") + "9", "Job Time: 0"},
      {std::string("\xc2\xa0") + "9", "Job Time: 0"},
      {std::string("\x85") + "-3", "Job Time: 0"},
      {std::string("\xc2\x85") + "-3", "Job Time: 0"},
      {std::string("+\xb3"), "Job Time: 0"},
      {std::string("-3\xff") + "9", "Job Time: -3" + overrun() + "-3 seonds"},
  };
  for (const Case& c : cases) {
    const ProgramResult result = run({c.job_time});
    EXPECT_EQ(result.exit_status, 0) << "'" << c.job_time << "'";
    // This comparison, not the time limit, catches a byte wrongly taken as a space or digit:
    // "\xa0" before "9" would then announce 9 and wait nine seconds, still under the limit.
    EXPECT_EQ(result.out, c.out + marker()) << "'" << c.job_time << "'";
    EXPECT_EQ(result.err, "") << "'" << c.job_time << "'";
    EXPECT_LT(result.seconds, 30.0) << "'" << c.job_time << "' must not wait";
  }
  EXPECT_TRUE(read_file(submit_file()).ends_with("\r\nArguments =\r\nqueue"));
}

TEST_F(EndToEnd, WaitsTheJobTimeFromItsOwnStart) {
  install_marker_tool();
  const ProgramResult result = run({"2"});
  EXPECT_EQ(result.out, "Job Time: 2" + marker());
  // A second job time shows that the wait follows the argument: a fixed wait of one second would
  // pass the test with job time 1 and fail here.
  EXPECT_GE(result.seconds, 2.0);
  EXPECT_LT(result.seconds, 30.0);
}

TEST_F(EndToEnd, StandInStatusToolFollowsTheAnnouncement) {
  install_status_tool(STAND_IN_PATH);
  const ProgramResult result = run({"0"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_TRUE(result.out.starts_with("Job Time: 0Local stand-in for condor_status: "))
      << result.out;
  // Only the part up to the @ is looked for, so what the tool prints after it may differ from
  // machine to machine.
  EXPECT_NE(result.out.find("slot1@"), std::string::npos) << result.out;
}

TEST_F(EndToEnd, ArgumentWithALineBreakIsRefusedAndTheEarlierFileKept) {
  install_marker_tool();
  // An assertion that ends the test, because every later comparison needs this run's file in place
  // as the earlier one.
  ASSERT_EQ(run({"0", "in1", "in2"}).exit_status, 0);
  for (const std::string injected : {"x\nqueue 5", "x\rexecutable = /bin/evil"}) {
    // "fine" comes first so that the number in the message is tested: job arguments count from 1
    // after the job time, which makes the refused one number 2.
    const ProgramResult result = run({"0", "fine", injected});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err,
              "jobrunner: submit file not written: job argument 2 holds a line break" + line_break);
    // A refusal stops only the writing: the announcement and the status tool still appear, and the
    // exit status alone carries the failure.
    EXPECT_EQ(result.out, "Job Time: 0" + marker());
    EXPECT_EQ(read_file(submit_file()), golden_submit_file());
    EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
  }
}

TEST_F(EndToEnd, NonAsciiArgumentsArriveAsUtf8) {
  install_marker_tool();
  const std::string ete = "\xc3\xa9t\xc3\xa9";                  // été
  const std::string nihon = "\xe6\x97\xa5\xe6\x9c\xac";         // 日本
  // Blanks, quotes, a doubled backslash and a trailing one are what a Windows command line has to
  // escape, so this argument also tests that it survives the way into the program.
  const std::string quotes = "say \"hi\" \\\\server\\share\\";  // say "hi" \\server\share\ .
  ASSERT_EQ(run({"0", ete, quotes, nihon}).exit_status, 0);
  const std::string text = read_file(submit_file());
  // The arguments are joined by single blanks and written byte for byte, with no quoting or
  // escaping added for the submit file.
  EXPECT_NE(text.find("\r\nArguments = " + ete + " " + quotes + " " + nihon + "\r\nqueue"),
            std::string::npos)
      << text;
}

TEST_F(EndToEnd, MissingStatusToolIsReportedButDoesNotFailTheRun) {
  // No tool is installed before this run, which is the whole setup of the case.
  const ProgramResult result = run({"0"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "Job Time: 0");
  EXPECT_TRUE(fs::exists(submit_file()));
  // The skip stands after the checks that hold under qemu-user too, so there only the check of the
  // error line is lost.
  if (emulated()) {
    GTEST_SKIP() << "the error line: " << qemu_vfork_is_fork;
  }
  expect_one_line(result.err, cannot_run_tool());
}

// A file where a folder of the submit file's path belongs stays as it was,
// alone in its folder; the run says it could not write the submit file, and
// announces, paces and runs the tool as ever.
TEST_F(EndToEnd, FileInThePlaceOfAFolderIsReportedAndTheRunGoesOn) {
  install_marker_tool();
  struct Case {
    std::string in_the_way;  // within drive C:
    std::string job_time;
    std::string out;
    std::string line;  // what failed, which names the file in the way
  };
  // With `jorvu` a file, the step that fails is making the folder below it, and the line names
  // both. With B_RIWA a file, its parent folders exist, so the failure is reported for the submit
  // file itself.
  const std::string jorvu_is_a_file = "cannot make folder " + named("jorvu/test23") + ": " +
                                      named("jorvu") + " is a file, not a folder";
  const Case cases[] = {
      {"jorvu", "0", "Job Time: 0", jorvu_is_a_file},
      {"jorvu/test23/B_RIWA", "0", "Job Time: 0",
       "cannot write " + submit_file_named() + ": " + named("jorvu/test23/B_RIWA") +
           " is a file, not a folder"},
      {"jorvu", "-1", "Job Time: -1" + overrun() + "-1 seonds", jorvu_is_a_file},
  };
  for (const Case& c : cases) {
    const std::string what = c.in_the_way + ", job time " + c.job_time;
    const fs::path in_the_way = drive() / c.in_the_way;
    // Each case needs a fresh tree: the first leaves `jorvu` as a file, where the second needs a
    // folder, and the third needs a file there again.
    fs::remove_all(drive() / "jorvu");
    fs::create_directories(in_the_way.parent_path());
    const std::string kept = "a file where a folder belongs\n";
    write_file(in_the_way, kept);
    // Compared with a listing from before the run, not a fixed list, because for `jorvu` the
    // parent is the drive itself, which also holds the installed tool.
    const Names names_before = names_in(in_the_way.parent_path());
    const ProgramResult result = run({c.job_time, "in1"});
    EXPECT_EQ(result.exit_status, 1) << what;
    EXPECT_EQ(result.err, "jobrunner: " + c.line + line_break) << what;
    EXPECT_EQ(result.out, c.out + marker()) << what;
    EXPECT_EQ(read_file(in_the_way), kept) << what;
    EXPECT_EQ(names_in(in_the_way.parent_path()), names_before)
        << what << ": left a name beside it";
  }
}

TEST_F(EndToEnd, FolderAtTheFilesPlaceIsReportedAndLeftAsItWas) {
  install_marker_tool();
  // Makes a folder under the submit file's own name, so the path is taken by something that cannot
  // be replaced as a file.
  fs::create_directories(submit_file());
  write_file(submit_file() / "kept", "what the folder holds");
  const ProgramResult result = run({"0", "in1"});
  EXPECT_EQ(result.exit_status, 1);
  // The system's reason is left open, but the helper demands that one follows the colon.
  expect_one_line(result.err, "jobrunner: cannot write " + submit_file_named() + ": ");
  EXPECT_EQ(result.out, "Job Time: 0" + marker());
  EXPECT_TRUE(fs::is_directory(submit_file()));
  EXPECT_EQ(read_file(submit_file() / "kept"), "what the folder holds");
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

TEST_F(EndToEnd, ShorterRunAfterALongerOneLeavesNoTrace) {
  install_marker_tool();
  std::vector<std::string> long_run = {"0"};
  long_run.insert(long_run.end(), 2000, "a-long-argument");
  ASSERT_EQ(run(long_run).exit_status, 0);
  ASSERT_GT(fs::file_size(submit_file()), 30'000U);
  ASSERT_EQ(run({"0", "in1", "in2"}).exit_status, 0);
  // Had the second run written over the first file without cutting it, the long tail would still
  // follow the short text.
  EXPECT_EQ(read_file(submit_file()), golden_submit_file());
  EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
}

TEST_F(EndToEnd, ExistingFoldersInOtherCaseReceiveTheFile) {
  install_marker_tool();
  // Only `Test23` exists, and B_RIWA is still to be made inside it. On Linux names differ by case,
  // so the program has to find the existing folder itself.
  fs::create_directories(drive() / "jorvu/Test23");
  ASSERT_EQ(run({"0", "in1", "in2"}).exit_status, 0);
  EXPECT_EQ(read_file(drive() / "jorvu/Test23/B_RIWA/D_KLA1.submit"), golden_submit_file());
  // A second folder `test23` made beside the first would show up here.
  EXPECT_EQ(names_in(drive() / "jorvu"), Names{"Test23"});
}

// --help and --version as the first argument answer on stdout, whatever
// follows, and do nothing else: no file, no status tool. Any other first
// argument that starts with '-' and no digit is refused as an option the
// program lacks, and nothing is done; every other command line is a run,
// its first argument a job time by the integer rule (here 0).
TEST_F(EndToEnd, HelpAndVersionAnswerAndDoNothingElse) {
  install_marker_tool();
  // The first list spells out its type because the loop cannot deduce one from the bare braces
  // that follow.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--help"}, {"--help", "x"}, {"--help", "--version"}}) {
    const ProgramResult help = run(arguments);
    EXPECT_EQ(help.exit_status, 0) << arguments.size();
    EXPECT_TRUE(help.out.starts_with("usage: jobrunner JOB_TIME [JOB_ARGUMENT...]" + line_break +
                                     "  or:  jobrunner --help" + line_break +
                                     "  or:  jobrunner --version" + line_break))
        << help.out;
    for (const std::string option : {"      --help     ", "      --version  "}) {
      EXPECT_NE(help.out.find(line_break + option), std::string::npos) << option;
    }
    EXPECT_NE(help.out.find("Any other first argument is the JOB_TIME"), std::string::npos);
    EXPECT_TRUE(help.out.ends_with(manual_line + line_break)) << help.out;
    EXPECT_EQ(help.err, "");
  }
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--version"}, {"--version", "--help"}}) {
    const ProgramResult version = run(arguments);
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.out, "jobrunner " JOBRUNNER_VERSION + line_break +
                               "Copyright 2026 jobrunner maintainers" + line_break +
                               "Licensed under the Apache License, Version 2.0:" + line_break +
                               "<https://www.apache.org/licenses/LICENSE-2.0>" + line_break);
    EXPECT_EQ(version.err, "");
  }
  // Checked once after both loops, so it covers all five runs: nothing in the test has made this
  // folder until here.
  EXPECT_FALSE(fs::exists(drive() / "jorvu")) << "a submit file was written";

  struct Case {
    std::vector<std::string> arguments;
    std::string line_11;
  };
  const Case runs[] = {
      {{"0", "--version"}, "Arguments = --version"},
      {{" --help"}, "Arguments ="},
      {{"-0"}, "Arguments ="},
      {{"-0x", "-h"}, "Arguments = -h"},
  };
  for (const Case& c : runs) {
    const std::string what = "'" + c.arguments[0] + "', " + std::to_string(c.arguments.size());
    // Removes the previous case's file, so that the one read below can only come from this run.
    fs::remove_all(drive() / "jorvu");
    const ProgramResult result = run(c.arguments);
    EXPECT_EQ(result.exit_status, 0) << what;
    EXPECT_EQ(result.out, "Job Time: 0" + marker()) << what;
    EXPECT_TRUE(read_file(submit_file()).ends_with("\r\n" + c.line_11 + "\r\nqueue")) << what;
  }
}

// What GNU tools answer: an option the program lacks is named, and so is
// --help; nothing is written, and no tool is run.
TEST_F(EndToEnd, AnOptionTheProgramLacksIsAUsageError) {
  install_marker_tool();
  // Near misses count as unknown: shortened names, other case, a trailing blank, an attached
  // value, and "-" or "--" alone. GNU's own long option parsing would accept an unambiguous
  // "--hel".
  const std::vector<std::string> refused[] = {
      {"-h"},       {"--hel"},          {"--"},      {"-"},
      {"--HELP"},   {"-help"},          {"--help "}, {"--versio"},
      {"--help=x"}, {"-x", "5", "in1"}, {"--", "5"},
  };
  for (const std::vector<std::string>& arguments : refused) {
    const ProgramResult result = run(arguments);
    // Status 2 marks a command line that was not understood, where 1 means a run whose submit file
    // could not be written.
    EXPECT_EQ(result.exit_status, 2) << arguments[0];
    EXPECT_EQ(result.out, "") << arguments[0];
    // Only the first argument is named, whole and as given, so "--help " keeps its blank inside
    // the quotes.
    EXPECT_EQ(result.err, "jobrunner: unrecognized option '" + arguments[0] + "'" + line_break +
                              "Try 'jobrunner --help' for more information." + line_break)
        << arguments[0];
  }
  EXPECT_FALSE(fs::exists(drive() / "jorvu")) << "a submit file was written";
}

TEST_F(EndToEnd, WithoutAJobTimeItOnlySaysTheUsage) {
  install_marker_tool();
  const ProgramResult result = run({});
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.out, "");
  // The usage goes to stderr here because it reports an error; asked for with --help, it goes to
  // stdout.
  EXPECT_EQ(result.err, "usage: jobrunner JOB_TIME [JOB_ARGUMENT...]" + line_break +
                            "Try 'jobrunner --help' for more information." + line_break);
  EXPECT_FALSE(fs::exists(drive() / "jorvu"));
}

// Condor trims a line's trailing white space and then reads a backslash at
// its end as joining the next line: line 11 would swallow "queue".
TEST_F(EndToEnd, ABackslashThatWouldEndLine11IsRefusedAndTheEarlierFileKept) {
  install_marker_tool();
  ASSERT_EQ(run({"0", "in1", "in2"}).exit_status, 0);
  struct Case {
    std::vector<std::string> arguments;
    int number;
  };
  const Case cases[] = {
      {{"c:\\data\\"}, 1},
      {{"a\\", ""}, 1},
      {{"x", "a\\ \t", " ", "\f\v"}, 2},
      {{"x", "\\\\"}, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"0"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProgramResult result = run(arguments);
    EXPECT_EQ(result.exit_status, 1) << c.arguments[0];
    EXPECT_EQ(result.err,
              "jobrunner: submit file not written: job argument " + std::to_string(c.number) +
                  " ends line 11 in a backslash, and Condor would join queue to it" + line_break)
        << c.arguments[0];
    EXPECT_EQ(result.out, "Job Time: 0" + marker());
    // The first run's file has to outlast every refused case, since none of them writes it anew.
    EXPECT_EQ(read_file(submit_file()), golden_submit_file()) << c.arguments[0];
    EXPECT_EQ(submit_folder_names(), Names{"D_KLA1.submit"});
  }
  // A backslash elsewhere is written as given.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"0", "a\\ b"}, {"0", "c:\\data\\", "x"}, {"0", "\\x"}}) {
    // `c:\data\` was refused above as the last argument and is accepted here, because the "x"
    // after it keeps the backslash from ending the line.
    ASSERT_EQ(run(arguments).exit_status, 0) << arguments[1];
    std::string line_11 = "Arguments =";
    for (std::size_t i = 1; i < arguments.size(); ++i) {
      line_11 += " " + arguments[i];
    }
    EXPECT_TRUE(read_file(submit_file()).ends_with("\r\n" + line_11 + "\r\nqueue")) << line_11;
  }
}

}  // namespace

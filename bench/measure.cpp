// SPDX-License-Identifier: Apache-2.0
// Measures jobrunner against the shell-script alternative and the floor, in
// the same run and interleaved, and prints a table. It asserts nothing.
//   measure JOBRUNNER SCRIPT FLOOR STATUS_PROBE PEAK WORK_FOLDER

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One launch through `peak`: the time includes that launcher's own fork and wait, the memory is
// the command's alone.
struct Sample {
  double milliseconds;
  long peak_kib;
};

// The same clock and unit as the status probe's stamp, so that pacing() can subtract a reading
// taken in this process from one taken in another.
long long monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// Runs a command with stdout and stderr on /dev/null and the given
// environment; returns its wall time in milliseconds.
double run(std::vector<std::string> argv, std::vector<std::string> env, long long* started_ns) {
  // The pointers lead into argv and env, which are this function's own copies: neither may change
  // before the spawn.
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Read after the argument lists are built and right before the spawn, so that starting the
  // process counts and preparing it does not.
  const long long start = monotonic_ns();
  pid_t pid = 0;
  // posix_spawn searches no PATH, so argv[0] has to be a path. A command that cannot be started
  // ends the whole benchmark, since a table without it would compare nothing.
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
    std::perror(args[0]);
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  const long long end = monotonic_ns();
  if (started_ns != nullptr) *started_ns = start;
  return static_cast<double>(end - start) / 1e6;
}

// The nearest rank in a sorted copy, for p from 0 to 1. With 300 values the median is 0.5 * 299 +
// 0.5 = 150, so values[150]; p90 is 269.6, cut to values[269]. The list must not be empty: size()
// - 1 would wrap around.
double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const std::size_t at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[at];
}

// main fills this by position, so the order of the members has to stay that of the command line.
struct Setup {
  std::string jobrunner, script, floor, probe, peak;
  fs::path work;

  // Runs a command under `peak` and reads back the command's own peak memory.
  Sample measured(std::vector<std::string> argv, const fs::path& drive) const {
    // One fixed file for every call, rewritten by each launch: measured() calls must not overlap.
    const std::string out = (work / "peak").string();
    // The launcher goes in front: {jobrunner, "0"} becomes {peak, out, jobrunner, "0"}.
    argv.insert(argv.begin(), {peak, out});
    const double milliseconds = run(argv, env(drive), nullptr);
    long kib = 0;
    std::ifstream(out) >> kib;
    return {milliseconds, kib};
  }

  // A drive C: of its own per command, each with the do-nothing status tool.
  fs::path drive(const std::string& name) const {
    const fs::path drive = work / name;
    fs::create_directories(drive / "condor/bin");
    // Without overwrite_existing a second call for the same name would throw, and scale() asks for
    // its two drives once per count.
    fs::copy_file(probe, drive / "condor/bin/condor_status", fs::copy_options::overwrite_existing);
    return drive;
  }
  // This is the command's whole environment; nothing of the benchmark's own is passed on. Without
  // a stamp BENCH_STAMP is unset, and the status probe writes nothing.
  std::vector<std::string> env(const fs::path& drive, const std::string& stamp = "") const {
    std::vector<std::string> e = {"PATH=/usr/bin:/bin", "JOBRUNNER_DRIVE_C=" + drive.string()};
    if (!stamp.empty()) e.push_back("BENCH_STAMP=" + stamp);
    return e;
  }
};

// Each round runs all three commands one after the other, so that a slow change in the machine's
// load falls on all of them alike.
void overhead(const Setup& s, int runs, const char* where) {
  const fs::path ours = s.drive("ours"), script = s.drive("script"), floor = s.drive("floor");
  std::vector<double> a, b, c;
  for (int i = 0; i < runs + 10; ++i) {  // the first ten warm the caches
    const double ta = run({s.jobrunner, "0"}, s.env(ours), nullptr);
    const double tb = run({s.script, "0"}, s.env(script), nullptr);
    // With the tool as its only argument the floor skips its durable write: what remains is
    // starting a process that starts the tool.
    const double tc =
        run({s.floor, (floor / "condor/bin/condor_status").string()}, s.env(floor), nullptr);
    // For 300 runs the loop makes 310 rounds and keeps rounds 10 to 309, which leaves 300 values
    // in each list.
    if (i >= 10) {
      a.push_back(ta);
      b.push_back(tb);
      c.push_back(tc);
    }
  }
  std::printf(
      "\n1. Overhead: job time 0, the whole process, %d runs each, interleaved (ms)\n"
      "   drive C: %s\n",
      runs, where);
  std::printf("   %-22s %8s %8s %8s\n", "command", "median", "p10", "p90");
  const auto row = [](const char* name, const std::vector<double>& v) {
    std::printf("   %-22s %8.3f %8.3f %8.3f\n", name, percentile(v, 0.5), percentile(v, 0.1),
                percentile(v, 0.9));
  };
  row("jobrunner", a);
  row("shell script", b);
  row("floor (static C)", c);
  // These are ratios of medians, not medians of each round's ratio, so a single slow run hardly
  // moves them.
  std::printf(
      "   jobrunner / script = %.2f (target <= 0.6), jobrunner / floor = %.2f (target <= 1.3)\n",
      percentile(a, 0.5) / percentile(b, 0.5), percentile(a, 0.5) / percentile(c, 0.5));
}

// Two commands on their own drives, interleaved; prints their medians and
// the ratio of the first to the second.
void compare(const Setup& s, int runs, const char* title, const char* first_name,
             const std::vector<std::string>& first, const fs::path& first_drive,
             const char* second_name, const std::vector<std::string>& second,
             const fs::path& second_drive, const char* target) {
  std::vector<double> a, b;
  for (int i = 0; i < runs + 10; ++i) {  // the first ten warm the caches
    const double ta = run(first, s.env(first_drive), nullptr);
    const double tb = run(second, s.env(second_drive), nullptr);
    if (i >= 10) {
      a.push_back(ta);
      b.push_back(tb);
    }
  }
  std::printf("\n%s, %d runs each, interleaved (ms)\n", title, runs);
  std::printf("   %-30s %8s %8s %8s\n", "command", "median", "p10", "p90");
  // The pairs hold pointers because an initializer list would copy the vectors.
  for (const auto& [name, v] : {std::pair{first_name, &a}, std::pair{second_name, &b}}) {
    std::printf("   %-30s %8.3f %8.3f %8.3f\n", name, percentile(*v, 0.5), percentile(*v, 0.1),
                percentile(*v, 0.9));
  }
  std::printf("   ratio = %.3f (target %s)\n", percentile(a, 0.5) / percentile(b, 0.5), target);
}

// A real Condor's bin folder is large and holds no condor_status.exe: finding
// the tool must not read it on every run.
void tool_lookup(const Setup& s, int runs) {
  // Builds the bin folder beside the drive and links condor/bin to it. `entries` counts
  // condor_status too: 3000 makes 2999 empty files and the tool, 1 makes the tool alone.
  const auto bin_of = [&](const std::string& name, int entries) {
    const fs::path drive = s.work / name;
    const fs::path bin = s.work / (name + "-bin");
    fs::create_directories(bin);
    for (int i = 1; i < entries; ++i) {
      std::ofstream(bin / ("condor_tool_" + std::to_string(i)));
    }
    fs::copy_file(s.probe, bin / "condor_status", fs::copy_options::overwrite_existing);
    fs::create_directories(drive / "condor");
    // A link left from an earlier run in the same work folder would make the linking below fail.
    // remove() takes away the link, not the folder behind it, and accepts that there is none.
    fs::remove(drive / "condor/bin");
    fs::create_directory_symlink(bin, drive / "condor/bin");
    return drive;
  };
  const fs::path large = bin_of("bin-3000", 3000), small = bin_of("bin-1", 1);
  // Both sides run the same command and only the drive differs, so a ratio above 1 is the cost of
  // the larger folder.
  compare(s, runs, "4. Finding the tool: condor/bin linked to a folder of 3000 entries or of one",
          "jobrunner, 3000 entries", {s.jobrunner, "0"}, large, "jobrunner, 1 entry",
          {s.jobrunner, "0"}, small, "<= 1.05");
}

// The durable floor writes the same bytes the same durable way (open, write,
// fsync, close, rename, fsync of the folder), then spawns and waits for the
// tool: what is left between it and jobrunner is jobrunner's own work.
void durable_floor(const Setup& s, int runs) {
  const fs::path ours = s.drive("durable-ours"), floor = s.drive("durable-floor");
  // An untimed run that leaves the submit file behind: its bytes are read below and become the
  // floor's TEXT.
  run({s.jobrunner, "0"}, s.env(ours), nullptr);
  std::ifstream in(ours / "jorvu/test23/B_RIWA/D_KLA1.submit", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // The floor makes no folders, so its first open would fail without this one.
  fs::create_directories(floor / "jorvu/test23/B_RIWA");
  // Three arguments select the floor's durable form. The text travels as one argument, so it must
  // hold no zero byte.
  compare(s, runs,
          "5. The durable floor: job time 0, against a static C program doing the same I/O",
          "jobrunner", {s.jobrunner, "0"}, ours, "durable floor (static C)",
          {s.floor, (floor / "condor/bin/condor_status").string(),
           (floor / "jorvu/test23/B_RIWA/D_KLA1.submit").string(), text.str()},
          floor, "<= 1.10");
}

// The overshoot spans two processes: run() notes the time just before the spawn, and the probe
// stamps its own start. Everything the command does besides waiting is therefore included.
void pacing(const Setup& s, int runs) {
  std::printf(
      "\n2. Pacing overshoot: process start to status tool start, less the job time (ms)\n");
  std::printf("   %-4s %-14s %8s %8s\n", "k", "command", "median", "worst");
  const fs::path ours = s.drive("pace-ours"), script = s.drive("pace-script");
  for (int k = 1; k <= 3; ++k) {
    std::vector<double> ours_over, script_over;
    for (int i = 0; i < runs; ++i) {
      for (const bool is_ours : {true, false}) {
        const fs::path& drive = is_ours ? ours : script;
        const std::string stamp = (s.work / "stamp").string();
        // The probe appends, and the read below takes the first number: a stamp left from the
        // previous run would be read again.
        fs::remove(stamp);
        long long started = 0;
        run({is_ours ? s.jobrunner : s.script, std::to_string(k)}, s.env(drive, stamp), &started);
        long long tool_started = 0;
        std::ifstream(stamp) >> tool_started;
        // For k = 2, a difference of 2,001,500,000 ns is 2001.5 ms, less 2000 gives an overshoot
        // of 1.5 ms.
        const double over = static_cast<double>(tool_started - started) / 1e6 - k * 1000.0;
        (is_ours ? ours_over : script_over).push_back(over);
      }
    }
    std::printf("   %-4d %-14s %8.3f %8.3f\n", k, "jobrunner", percentile(ours_over, 0.5),
                *std::max_element(ours_over.begin(), ours_over.end()));
    std::printf("   %-4d %-14s %8.3f %8.3f\n", k, "shell script", percentile(script_over, 0.5),
                *std::max_element(script_over.begin(), script_over.end()));
  }
  std::printf("   target for jobrunner: median under 2 ms, worst under 10 ms\n");
}

// Time is reported as the median of the runs, but memory as the largest peak among them.
void scale(const Setup& s, int runs) {
  std::printf("\n3. Scale: job arguments of ten bytes each (median of %d runs; peak memory)\n",
              runs);
  std::printf("   (the wall time includes starting the command through a small launcher)\n");
  std::printf("   %-9s %-14s %9s %10s %12s\n", "arguments", "command", "wall ms", "peak KiB",
              "same bytes");
  for (const int count : {10'000, 100'000}) {
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) {
      char text[16];
      // "a" and nine digits: 42 becomes a000000042, ten bytes and the closing zero, which fit in
      // 16.
      std::snprintf(text, sizeof text, "a%09d", i);
      args.emplace_back(text);
    }
    const fs::path ours = s.drive("scale-ours"), script = s.drive("scale-script");
    std::vector<double> ours_ms, script_ms;
    long ours_kib = 0, script_kib = 0;
    for (int i = 0; i < runs; ++i) {
      std::vector<std::string> argv = {s.jobrunner, "0"};
      argv.insert(argv.end(), args.begin(), args.end());
      const Sample a = s.measured(argv, ours);
      // Only the program changes, so both commands get exactly the same arguments.
      argv[0] = s.script;
      const Sample b = s.measured(argv, script);
      ours_ms.push_back(a.milliseconds);
      script_ms.push_back(b.milliseconds);
      ours_kib = std::max(ours_kib, a.peak_kib);
      script_kib = std::max(script_kib, b.peak_kib);
    }
    const auto bytes = [](const fs::path& drive) {
      std::ifstream in(drive / "jorvu/test23/B_RIWA/D_KLA1.submit", std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      return text.str();
    };
    // Compares the files that stand after the last round, byte for byte; the verdict is printed in
    // jobrunner's row.
    const bool same = bytes(ours) == bytes(script);
    std::printf("   %-9d %-14s %9.2f %10ld %12s\n", count, "jobrunner", percentile(ours_ms, 0.5),
                ours_kib, same ? "yes" : "NO");
    std::printf("   %-9d %-14s %9.2f %10ld\n", count, "shell script", percentile(script_ms, 0.5),
                script_kib);
  }
  std::printf(
      "   target for jobrunner: linear, 100000 arguments under 50 ms, "
      "peak under 4 MiB + 2 x 1.1 MB = 6.2 MiB\n");
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: measure JOBRUNNER SCRIPT FLOOR STATUS_PROBE PEAK WORK_FOLDER\n");
    return 2;
  }
  // 100,000 arguments need more room than the default 2 MiB for argv.
  rlimit stack{};
  getrlimit(RLIMIT_STACK, &stack);
  // On Linux the room for arguments follows the soft stack limit, up to a cap, and children
  // inherit that limit, so it is raised before the first command runs. The soft limit may not
  // exceed the hard one, hence the minimum with 64 MiB.
  stack.rlim_cur = std::min<rlim_t>(stack.rlim_max, 64UL << 20);
  setrlimit(RLIMIT_STACK, &stack);

  const Setup setup{argv[1], argv[2], argv[3], argv[4], argv[5], argv[6]};
  fs::create_directories(setup.work);
  overhead(setup, 300, "on the temporary folder");
  // The same on tmpfs, where flushing the file to disk costs nothing: the
  // difference is the disk's share of the durable write.
  if (fs::is_directory("/dev/shm")) {
    // A writable array, because mkdtemp puts the folder's real name in place of the X's.
    char shm[] = "/dev/shm/jobrunner-bench-XXXXXX";
    if (mkdtemp(shm) != nullptr) {
      // The copy changes only the work folder: the same programs run, while the drives and the
      // copied status tool lie on tmpfs.
      Setup on_tmpfs = setup;
      on_tmpfs.work = shm;
      overhead(on_tmpfs, 300, "on tmpfs (/dev/shm)");
      fs::remove_all(shm);
    }
  }
  // Few runs, because these last for whole seconds: (1 + 2 + 3) s for two commands, five times, is
  // already a minute.
  pacing(setup, 5);
  scale(setup, 5);
  tool_lookup(setup, 300);
  durable_floor(setup, 300);
  return 0;
}

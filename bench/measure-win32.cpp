// SPDX-License-Identifier: Apache-2.0
// Measures jobrunner.exe against the Windows floor, interleaved in one run,
// from the launcher's CreateProcessW until the status tool starts, and prints
// their medians and ratio. It asserts nothing. Drive C: is the real one (under
// Wine, the prefix's), as the program's fixed paths are.
//   measure-win32 JOBRUNNER FLOOR STATUS_PROBE RUNS

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Two command lines are timed in alternation, with run() as the one stopwatch for both. wmain puts
// the probe at the tool path, hands it the stamp path through the environment and lets jobrunner
// run once beforehand, so that the floor can be given the same bytes to write. run() sets the
// counter value the probe stamped against its own reading from before CreateProcessW, and
// percentile() reduces the collected milliseconds to the printed table.
const fs::path submit_file = L"C:\\jorvu\\test23\\B_RIWA\\D_KLA1.submit";
const fs::path floor_file = L"C:\\jorvu\\floor\\B_RIWA\\D_KLA1.submit";
const fs::path tool = L"C:\\condor\\bin\\condor_status.exe";

long long counter() {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

double milliseconds(long long ticks) {
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(ticks) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

struct Times {
  double to_tool;  // CreateProcessW to the status tool's start
  double whole;    // CreateProcessW to the end of the process
};

// Runs a command line with its output on NUL; the tool notes its start in
// `stamp`.
Times run(std::wstring command_line, const fs::path& stamp) {
  // The probe appends and only the first number is read back, so a stamp left by the run before
  // would be taken for this one's.
  fs::remove(stamp);
  const HANDLE null = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE out = nullptr;
  // CreateFileW without security attributes gives a handle that children do not inherit; this
  // duplicate is inheritable, as the standard handles below must be.
  DuplicateHandle(GetCurrentProcess(), null, GetCurrentProcess(), &out, 0, TRUE,
                  DUPLICATE_SAME_ACCESS);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = out;
  startup.hStdOutput = out;
  startup.hStdError = out;
  PROCESS_INFORMATION process{};
  const long long begun = counter();
  if (CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                     &startup, &process) == 0) {
    std::fprintf(stderr, "measure-win32: cannot start %ls: error %lu\n", command_line.c_str(),
                 GetLastError());
    std::exit(1);
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  // Read before the exit status and the stamp, so that neither counts towards the whole run.
  const long long ended = counter();
  DWORD exit_status = 0;
  GetExitCodeProcess(process.hProcess, &exit_status);
  if (exit_status != 0) {
    std::fprintf(stderr, "measure-win32: %ls exited %lu\n", command_line.c_str(), exit_status);
    std::exit(1);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(out);
  CloseHandle(null);
  // Stays 0 where there is no stamp file to read, which is how a tool that never started shows.
  long long tool_started = 0;
  std::ifstream(stamp) >> tool_started;
  if (tool_started == 0) {
    std::fprintf(stderr, "measure-win32: the status tool did not run for %ls\n",
                 command_line.c_str());
    std::exit(1);
  }
  return {milliseconds(tool_started - begun), milliseconds(ended - begun)};
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  // Nearest rank: of 100 sorted values, p = 0.5 takes index 50 (49.5 + 0.5) and p = 0.9 index 89
  // (89.6 cut). `values` must not be empty; wmain keeps at least one run.
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[at];
}

std::wstring quoted(const fs::path& path) { return L"\"" + path.wstring() + L"\""; }

std::wstring hex_of(const std::string& bytes) {
  std::wstring hex;
  // Unsigned, so that bytes from 0x80 up do not give negative indices. The letters are lowercase
  // because the floor's hex_digit reads no others: 0x4A becomes "4a".
  for (const unsigned char c : bytes) {
    hex += L"0123456789abcdef"[c >> 4];
    hex += L"0123456789abcdef"[c & 15];
  }
  return hex;
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: measure-win32 JOBRUNNER FLOOR STATUS_PROBE RUNS\n");
    return 2;
  }
  const fs::path jobrunner = argv[1], floor = argv[2];
  const int runs = std::max(1, _wtoi(argv[4]));
  fs::create_directories(tool.parent_path());
  fs::copy_file(argv[3], tool, fs::copy_options::overwrite_existing);
  // The floor makes no folders itself, and its CreateFileW would fail without this one.
  fs::create_directories(floor_file.parent_path());
  const fs::path stamp = fs::temp_directory_path() / "jobrunner-bench-stamp";
  SetEnvironmentVariableW(L"BENCH_STAMP", stamp.wstring().c_str());

  const std::wstring ours = quoted(jobrunner) + L" 0";
  // Its times are dropped; it has to come before submit_file is read below.
  run(ours, stamp);
  std::ostringstream bytes;
  {
    std::ifstream in(submit_file, std::ios::binary);
    bytes << in.rdbuf();
  }
  const std::wstring theirs =
      quoted(floor) + L" " + quoted(tool) + L" " + quoted(floor_file) + L" " + hex_of(bytes.str());

  std::vector<double> ours_tool, floor_tool, ours_whole, floor_whole;
  // With RUNS 20, 30 pairs run and 20 are kept. Alternating lets a slow spell of the machine fall
  // on both commands.
  for (int i = 0; i < runs + 10; ++i) {  // the first ten warm the caches
    const Times a = run(ours, stamp);
    const Times b = run(theirs, stamp);
    if (i >= 10) {
      ours_tool.push_back(a.to_tool);
      ours_whole.push_back(a.whole);
      floor_tool.push_back(b.to_tool);
      floor_whole.push_back(b.whole);
    }
  }
  fs::remove(stamp);
  std::printf("   %-30s %8s %8s %8s %10s\n", "command", "median", "p10", "p90", "whole run");
  const auto row = [](const char* name, const std::vector<double>& v,
                      const std::vector<double>& w) {
    // The first three numbers come from the times to the tool, the last from the whole runs.
    std::printf("   %-30s %8.3f %8.3f %8.3f %10.3f\n", name, percentile(v, 0.5), percentile(v, 0.1),
                percentile(v, 0.9), percentile(w, 0.5));
  };
  row("jobrunner.exe", ours_tool, ours_whole);
  row("Windows floor (static MinGW)", floor_tool, floor_whole);
  std::printf("   ratio = %.3f (target <= 1.05)\n",
              percentile(ours_tool, 0.5) / percentile(floor_tool, 0.5));
  return 0;
}

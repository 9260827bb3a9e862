// SPDX-License-Identifier: Apache-2.0
// What each outcome of ReplaceFileW leaves. Wine's ReplaceFileW fails in a
// few ways only, and some only when other runs happen to come between, so
// the calls here fail as Microsoft documents each failure: they first do to
// the files what the documented outcome leaves (and what another run did
// meanwhile), then return its code.

#include "replace/windows/swap.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "replace/fake_clock.h"
#include "temporary_folder.h"

namespace {

namespace fs = std::filesystem;

// What a failing ReplaceFileW, or another run meanwhile, did to the files
// before it returned.
enum class Effect {
  none,
  old_to_backup,
  old_moved_away,
  // another run replaced the old file with its own
  another_in_place,
  // the old file went to the backup name, and another run's took its name
  old_to_backup_another_in_place,
  // another run is between the two renames of its own swap as this one
  // gives up: the name stands empty for a moment
  another_between_its_renames,
  // once the swap is done, a reader holds the old file under the backup name
  // for a moment, without letting it be removed
  backup_held_a_moment
};

class ScriptedCalls final : public SwapCalls {
 public:
  ScriptedCalls(fs::path folder, unsigned long code, Effect effect, int failures)
      : folder_(std::move(folder)), code_(code), effect_(effect), failures_(failures) {}

  unsigned long replace(const std::wstring& target, const std::wstring& replacement,
                        const std::wstring& backup) override {
    ++replaces;
    calls_since_replace_ = 0;
    if (failures_ != 0) {
      failures_ = failures_ > 0 ? failures_ - 1 : failures_;
      if (effect_ == Effect::old_to_backup || effect_ == Effect::old_to_backup_another_in_place) {
        EXPECT_EQ(real().move(target, backup), 0UL);
      } else if (effect_ == Effect::old_moved_away) {
        EXPECT_EQ(real().move(target, (folder_ / "elsewhere").wstring()), 0UL);
      } else if (effect_ == Effect::another_in_place) {
        EXPECT_EQ(real().remove(target), 0UL);
      }
      if (effect_ == Effect::another_in_place ||
          effect_ == Effect::old_to_backup_another_in_place) {
        write_file(folder_ / "target", "another");
      }
      return code_;
    }
    return real().replace(target, replacement, backup);
  }
  unsigned long move(const std::wstring& from, const std::wstring& to) override {
    another_run_steps();
    return real().move(from, to);
  }
  unsigned long remove(const std::wstring& path) override {
    another_run_steps();
    if (effect_ == Effect::backup_held_a_moment && path == (folder_ / "backup").wstring() &&
        real().exists(path) && ++backup_holds_ <= 2) {
      return ERROR_SHARING_VIOLATION;
    }
    // The new file may go only while a file stands at the target's name (or
    // another run is about to put its own there).
    if (path == (folder_ / "new").wstring() && effect_ != Effect::another_between_its_renames) {
      EXPECT_TRUE(real().exists((folder_ / "target").wstring()))
          << "the new file was removed while no file stood at the target's name";
    }
    return real().remove(path);
  }
  bool exists(const std::wstring& path) override {
    another_run_steps();
    return real().exists(path);
  }
  std::vector<std::wstring> names(const std::wstring& pattern) override {
    return real().names(pattern);
  }

  // The other run of Effect::another_between_its_renames ends its swap: its
  // new file goes in where the name is free; where this run's took it, its
  // old file goes, as the newer one stands.
  void another_run_ends() {
    const fs::path aside = folder_ / "another's backup";
    if (!fs::exists(aside)) {
      return;
    }
    if (!fs::exists(folder_ / "target")) {
      write_file(folder_ / "target", "another");
    }
    fs::remove(aside);
  }

  int replaces = 0;

 private:
  static SwapCalls& real() { return system_swap_calls(); }

  // Another run's first rename (the target's file aside, under its backup
  // name) comes just before this run's third call after its last replace.
  void another_run_steps() {
    if (effect_ == Effect::another_between_its_renames && ++calls_since_replace_ == 3) {
      fs::rename(folder_ / "target", folder_ / "another's backup");
    }
  }

  fs::path folder_;
  unsigned long code_;
  Effect effect_;
  int failures_;  // how many replaces fail; -1: all of them
  int calls_since_replace_ = 0;
  int backup_holds_ = 0;
};

struct Case {
  const char* name;
  unsigned long code;
  Effect effect;
  int failures;
  unsigned long result;
  const char* target;              // what stands at the target's name after
  std::vector<std::string> names;  // the folder's names after
  bool meanwhile = false;          // a failure said to come of another run
};

// Swaps "new" into "target" in `folder` through `calls`, the old file passing
// through "backup"; `old` is written at "target" first where given.
SwapResult swap_in(const TemporaryFolder& folder, ScriptedCalls& calls, RetryWaits& waits,
                   const char* old = "old") {
  if (old != nullptr) {
    write_file(folder.path() / "target", old);
  }
  write_file(folder.path() / "new", "new");
  const SwapNames names{(folder.path() / "target").wstring(), (folder.path() / "new").wstring(),
                        (folder.path() / "backup").wstring()};
  return swap_into_place(calls, names, old != nullptr ? Way::replace : Way::move_in, waits);
}

TEST(FileSwap, EveryOutcomeOfReplaceFileLeavesTheOldFileOrTheNew) {
  using Names = std::vector<std::string>;
  const Case cases[] = {
      {"nothing moved, once", ERROR_UNABLE_TO_REMOVE_REPLACED, Effect::none, 1, 0, "new",
       Names{"target"}},
      {"nothing moved, always", ERROR_UNABLE_TO_REMOVE_REPLACED, Effect::none, -1,
       ERROR_UNABLE_TO_REMOVE_REPLACED, "old", Names{"target"}},
      {"both keep their names, once", ERROR_UNABLE_TO_MOVE_REPLACEMENT, Effect::none, 1, 0, "new",
       Names{"target"}},
      {"both keep their names, always", ERROR_UNABLE_TO_MOVE_REPLACEMENT, Effect::none, -1,
       ERROR_UNABLE_TO_MOVE_REPLACEMENT, "old", Names{"target"}},
      {"old under the backup name, once", ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, Effect::old_to_backup,
       1, 0, "new", Names{"target"}},
      {"old under the backup name, always", ERROR_UNABLE_TO_MOVE_REPLACEMENT_2,
       Effect::old_to_backup, -1, ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, "old", Names{"target"}},
      {"old moved away by another run", ERROR_FILE_NOT_FOUND, Effect::old_moved_away, 1, 0, "new",
       Names{"elsewhere", "target"}},
      {"a short-lived handle on a file", ERROR_SHARING_VIOLATION, Effect::none, 3, 0, "new",
       Names{"target"}},
      {"access denied while another handle goes", ERROR_ACCESS_DENIED, Effect::none, 3, 0, "new",
       Names{"target"}},
      {"a sharing violation that stays", ERROR_SHARING_VIOLATION, Effect::none, -1,
       ERROR_SHARING_VIOLATION, "old", Names{"target"}},
      {"an error that does not pass", ERROR_INVALID_PARAMETER, Effect::none, -1,
       ERROR_INVALID_PARAMETER, "old", Names{"target"}},
      {"another run's file in place, once", ERROR_FILE_NOT_FOUND, Effect::another_in_place, 1, 0,
       "new", Names{"target"}},
      {"another run's file in place, always", ERROR_FILE_NOT_FOUND, Effect::another_in_place, -1,
       ERROR_ALREADY_EXISTS, "another", Names{"target"}, true},
      {"old under the backup name, another run's in place, once",
       ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, Effect::old_to_backup_another_in_place, 1, 0, "new",
       Names{"target"}},
      {"old under the backup name, another run's in place, always",
       ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, Effect::old_to_backup_another_in_place, -1,
       ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, "another", Names{"target"}, true},
      {"a handle that stays, another run between its renames as this one gives up",
       ERROR_SHARING_VIOLATION, Effect::another_between_its_renames, -1, ERROR_SHARING_VIOLATION,
       "another", Names{"target"}},
      {"the old file held a moment under the backup name", 0, Effect::backup_held_a_moment, 0, 0,
       "new", Names{"target"}},
      {"success", 0, Effect::none, 0, 0, "new", Names{"target"}},
  };
  for (const Case& c : cases) {
    const TemporaryFolder folder;
    ScriptedCalls calls(folder.path(), c.code, c.effect, c.failures);
    FakeClock clock;
    RetryWaits waits(clock);
    const SwapResult result = swap_in(folder, calls, waits);
    calls.another_run_ends();
    EXPECT_EQ(result.error, c.result) << c.name;
    EXPECT_EQ(result.outcome == Outcome::replaced_meanwhile, c.meanwhile) << c.name;
    EXPECT_EQ(read_file(folder.path() / "target"), c.target) << c.name;
    EXPECT_EQ(names_in(folder.path()), c.names) << c.name;
    if (c.failures < 0 && c.code != ERROR_INVALID_PARAMETER) {
      EXPECT_GT(calls.replaces, 3) << c.name << ": retried within the bound";
    }
    if (c.code == ERROR_INVALID_PARAMETER) {
      EXPECT_EQ(calls.replaces, 1) << c.name << ": not retried";
    }
  }
}

TEST(FileSwap, RetriesWaitLongerEachTimeAndAboutTwoSecondsInAll) {
  const TemporaryFolder folder;
  ScriptedCalls calls(folder.path(), ERROR_SHARING_VIOLATION, Effect::none, -1);
  FakeClock clock;
  RetryWaits waits(clock);
  swap_in(folder, calls, waits);
  ASSERT_GT(clock.pauses.size(), 3U);
  for (std::size_t i = 1; i < clock.pauses.size(); ++i) {
    EXPECT_GE(clock.pauses[i], clock.pauses[i - 1]);
  }
  EXPECT_GT(clock.pauses.back(), clock.pauses.front() * 8);
  EXPECT_GE(clock.paused(), std::chrono::milliseconds{1500});
  EXPECT_LE(clock.paused(), replace_bound);
  EXPECT_EQ(calls.replaces, static_cast<int>(clock.pauses.size()) + 1);
}

// A run that waited for the folder's lock as long as it may has the other
// half of the bound left for its retries.
TEST(FileSwap, AfterTheLockWaitTheRetriesHaveHalfTheBound) {
  const TemporaryFolder folder;
  ScriptedCalls calls(folder.path(), ERROR_SHARING_VIOLATION, Effect::none, -1);
  FakeClock clock;
  RetryWaits waits(clock);
  clock.pass(std::chrono::duration_cast<std::chrono::milliseconds>(waits.halfway() - clock.now()));
  swap_in(folder, calls, waits);
  EXPECT_GE(clock.paused(), replace_bound / 2 - std::chrono::milliseconds{250});
  EXPECT_LE(clock.paused(), replace_bound / 2);
}

// A swap done in the last steps of the bound, whose old file a reader holds
// a moment under the backup name: the removal waits in short steps again.
TEST(FileSwap, AnOldFileHeldAMomentGoesAlsoWhenTheSwapEndsNearTheDeadline) {
  // As many failed tries as fit in the bound: the last one is done as late
  // as a swap can be.
  FakeClock probe;
  RetryWaits probe_waits(probe, probe.now() + replace_bound - longest_wait_step);
  int failures = 0;
  while (probe_waits.wait()) {
    ++failures;
  }
  const TemporaryFolder folder;
  ScriptedCalls calls(folder.path(), ERROR_SHARING_VIOLATION, Effect::backup_held_a_moment,
                      failures);
  FakeClock clock;
  RetryWaits waits(clock);
  EXPECT_EQ(swap_in(folder, calls, waits).error, 0UL);
  EXPECT_EQ(read_file(folder.path() / "target"), "new");
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"target"});
  EXPECT_TRUE(clock.now() <= waits.deadline());
}

TEST(FileSwap, NoOldFileTakesTheNewOneMovedIn) {
  const TemporaryFolder folder;
  ScriptedCalls calls(folder.path(), 0, Effect::none, 0);
  FakeClock clock;
  RetryWaits waits(clock);
  EXPECT_EQ(swap_in(folder, calls, waits, nullptr).error, 0UL);
  EXPECT_EQ(read_file(folder.path() / "target"), "new");
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"target"});
}

}  // namespace

// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// Every name a replacement gives an entry beside the file: the new file's
// before it takes the old one's place, and (on Windows) the old file's while
// it makes way. A fixed name, which a later run knows as a leftover of a
// killed run, and random ones for where the fixed name cannot serve.
// `folder` is what comes before the file's name in a path ("" for a name
// within a folder already open).

// A hidden name beside the file: a dot, its name, and `suffix`.
inline std::string name_beside(std::string_view folder, std::string_view name,
                               std::string_view suffix) {
  std::string beside(folder);
  beside += '.';
  beside += name;
  beside += suffix;
  return beside;
}

inline std::string fixed_temporary_name(std::string_view folder, std::string_view name) {
  return name_beside(folder, name, ".jobrunner-new");
}

// The old file's name while the new one takes its place, beside the fixed
// name and beside a random one.
inline constexpr std::string_view backup_suffix = ".jobrunner-old";

inline std::string fixed_backup_name(std::string_view folder, std::string_view name) {
  return name_beside(folder, name, backup_suffix);
}

inline std::string backup_name_of(std::string_view random_temporary) {
  // Built by appending: GCC 12 misreads a temporary plus another at -O3
  // (-Wrestrict).
  std::string backup(random_temporary);
  backup += backup_suffix;
  return backup;
}

inline std::string random_temporary_name(std::string_view folder, std::string_view name,
                                         std::uint32_t random) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%08lx", static_cast<unsigned long>(random));
  return name_beside(folder, name, suffix);
}

// Where `entry`, a name in the file's folder, is a random temporary name
// beside the file `name` or the backup name of one: that random name, as
// random_temporary_name gave it. Otherwise empty.
inline std::string_view random_name_of(std::string_view name, std::string_view entry) {
  std::string_view temporary = entry;
  if (temporary.ends_with(backup_suffix)) {
    temporary.remove_suffix(backup_suffix.size());
  }
  const std::size_t random_at = name.size() + 2;
  if (temporary.size() != random_at + 8 || temporary[0] != '.' ||
      temporary.substr(1, name.size()) != name || temporary[random_at - 1] != '.') {
    return {};
  }
  for (const char c : temporary.substr(random_at)) {
    if ((c < '0' || c > '9') && (c < 'a' || c > 'f')) {
      return {};
    }
  }
  return temporary;
}

// Makes an entry beside the file with `make(temporary)`, which returns 0,
// `taken` where the name is taken, or another error code: under the fixed
// name first where `fixed`, then under random names from `random(attempt)`,
// at most 100 of them. Returns what the last `make` returned; `temporary` is
// the name it was given.
template <typename Make, typename Random>
int make_under_temporary_name(std::string_view folder, std::string_view name, bool fixed, int taken,
                              Make make, Random random, std::string& temporary) {
  if (fixed) {
    temporary = fixed_temporary_name(folder, name);
    if (const int error = make(temporary); error != taken) {
      return error;
    }
  }
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    temporary = random_temporary_name(folder, name, random(attempt));
    if (const int error = make(temporary); error != taken) {
      return error;
    }
  }
  return taken;
}

// A name beside the file that one run alone ever gives (Linux): its maker's
// mark (mark_of_this_run in linux/run_mark.h), so that a later run can tell
// whether the run that made an entry under it is gone, wherever the two
// reached the folder from.
inline constexpr std::string_view run_name_infix = ".jobrunner-";

inline std::string run_temporary_name(std::string_view folder, std::string_view name,
                                      std::string_view mark) {
  std::string suffix(run_name_infix);
  suffix += mark;
  return name_beside(folder, name, suffix);
}

// Where `entry` is a run's name beside the file `name`: the mark in it, as
// a run gives it (16 hexadecimal digits and three numbers, each after a
// dash). Otherwise empty.
inline std::string_view run_mark_of(std::string_view name, std::string_view entry) {
  const std::string prefix = name_beside("", name, run_name_infix);
  if (!entry.starts_with(prefix)) {
    return {};
  }
  const std::string_view mark = entry.substr(prefix.size());
  const auto is_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  if (mark.size() < 16 || !std::all_of(mark.begin(), mark.begin() + 16, is_hex)) {
    return {};
  }
  std::string_view rest = mark.substr(16);
  for (int number = 0; number < 3; ++number) {
    if (!rest.starts_with('-')) {
      return {};
    }
    rest.remove_prefix(1);
    const auto digits = std::find_if_not(rest.begin(), rest.end(), is_digit) - rest.begin();
    if (digits == 0) {
      return {};
    }
    rest.remove_prefix(static_cast<std::size_t>(digits));
  }
  return rest.empty() ? mark : std::string_view();
}

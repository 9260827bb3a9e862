// SPDX-License-Identifier: Apache-2.0
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "dos_path.h"
#include "durable_write.h"
#include "unique_fd.h"

namespace {

constexpr std::string_view exe_suffix = ".exe";

bool exists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

bool is_regular_file(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// The entries of `folder` whose names match one of `names` when ASCII case is
// ignored, for each name in byte order. One pass over the folder serves all.
std::vector<std::vector<std::string>> entries_ignoring_case(
    const std::string& folder, std::initializer_list<std::string_view> names) {
  std::vector<std::vector<std::string>> found(names.size());
  const std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) {
    return found;
  }
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view candidate = entry->d_name;
    std::size_t i = 0;
    for (const std::string_view name : names) {
      if (equal_ignoring_ascii_case(candidate, name)) {
        found[i].emplace_back(candidate);
      }
      ++i;
    }
  }
  for (auto& entries : found) {
    std::sort(entries.begin(), entries.end());
  }
  return found;
}

// The name under which `name` stands in `folder`, as DOS would find it.
std::string resolve_component(const std::string& folder, std::string_view name) {
  if (exists(folder + '/' + std::string(name))) {
    return std::string(name);
  }
  const auto found = entries_ignoring_case(folder, {name});
  return found[0].empty() ? std::string(name) : found[0].front();
}

std::string_view without_drive_letter(std::string_view dos_path) {
  if (dos_path.size() >= 2 && dos_path[1] == ':') {
    dos_path.remove_prefix(2);
  }
  return dos_path;
}

std::string host_path(std::string_view drive_c_folder, std::string_view dos_path) {
  std::string path(drive_c_folder);
  std::string_view rest = without_drive_letter(dos_path);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\\');
    const std::string_view component = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!component.empty()) {
      const std::string resolved = resolve_component(path, component);
      path += '/';
      path += resolved;
    }
  }
  return path;
}

// Makes a folder that mkdir just made durable: its name is on disk only
// once the folder that holds it has been flushed.
int flush_parent_of(const std::string& folder) {
  const std::size_t slash = folder.rfind('/');
  const std::string parent = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : folder.substr(0, slash);
  const UniqueFd parent_fd(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd.valid() && errno != EACCES) {
    return errno;
  }
  // A parent the run may write but not read is flushed through the new folder.
  const UniqueFd inside(
      parent_fd.valid() ? -1 : open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd.valid() && !inside.valid()) {
    return errno;
  }
  return flush_folder(parent_fd.get(), inside.get());
}

// `path` without the slashes that end it; "/" stays.
std::string_view without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') {
    path.remove_suffix(1);
  }
  return path;
}

// The folder that holds the absolute `path`.
std::string_view parent_folder(std::string_view path) {
  path = without_trailing_slashes(path);
  const std::size_t slash = path.rfind('/');
  return path.substr(0, slash == 0 || slash == std::string_view::npos ? 1 : slash);
}

// A folder as the file system knows it, also one that does not exist yet:
// the deepest folder (or file) on its path that exists, by device and inode,
// and the names below it, without "." and empty names, a ".." taking the name
// before it away. Two spellings of one folder (".../u", "..././u", "...//u",
// a link to ...) give the same identity.
struct FolderIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::vector<std::string_view> below;
  bool operator==(const FolderIdentity&) const = default;
};

FolderIdentity identity_of(std::string_view path) {
  std::vector<std::string_view> missing;  // the names below, deepest first
  struct stat status {};
  while (true) {
    const std::string_view existing = path.empty() ? std::string_view(".") : path;
    if (stat(std::string(existing).c_str(), &status) == 0 || existing == "." || existing == "/") {
      break;  // the root and the current folder stand for what holds the rest
    }
    const std::string_view trimmed = without_trailing_slashes(path);
    const std::size_t slash = trimmed.rfind('/');
    missing.push_back(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
    path = slash == std::string_view::npos ? std::string_view() : trimmed.substr(0, slash + 1);
  }
  FolderIdentity identity{status.st_dev, status.st_ino, {}};
  for (auto name = missing.rbegin(); name != missing.rend(); ++name) {
    if (*name == ".." && !identity.below.empty() && identity.below.back() != "..") {
      identity.below.pop_back();
    } else if (!name->empty() && *name != ".") {
      identity.below.push_back(*name);
    }
  }
  return identity;
}

// The length of the first part of `path` that names the folder `folder`,
// whatever its spelling, or npos where no part of it does.
std::size_t end_of_folder_within(std::string_view path, std::string_view folder) {
  const FolderIdentity wanted = identity_of(folder);
  if (path.starts_with('/') && identity_of("/") == wanted) {
    return 1;
  }
  for (std::size_t end = 1; end <= path.size(); ++end) {
    const bool ends_a_name = path[end - 1] != '/' && (end == path.size() || path[end] == '/');
    if (ends_a_name && identity_of(path.substr(0, end)) == wanted) {
      return end;
    }
  }
  return std::string_view::npos;
}

// What keeps `folder` from holding a drive C:.
enum class FolderFault { none, missing, not_a_folder };

// Where making the folders below will tell, there is no fault here.
FolderFault folder_fault(const std::string& folder) {
  struct stat status {};
  if (stat(folder.c_str(), &status) == 0) {
    return S_ISDIR(status.st_mode) ? FolderFault::none : FolderFault::not_a_folder;
  }
  return errno == ENOENT    ? FolderFault::missing
         : errno == ENOTDIR ? FolderFault::not_a_folder
                            : FolderFault::none;
}

}  // namespace

std::optional<DriveC> DriveC::from_environment(const char* jobrunner_drive_c,
                                               const char* xdg_data_home, const char* home,
                                               NoDriveC& why_not) {
  if (jobrunner_drive_c != nullptr && *jobrunner_drive_c != '\0') {
    return DriveC(jobrunner_drive_c);
  }
  const std::string_view home_folder = home != nullptr ? home : "";
  std::string data_home;
  // A relative XDG_DATA_HOME is invalid and is ignored, as the XDG rules say.
  if (xdg_data_home != nullptr && *xdg_data_home == '/') {
    data_home = xdg_data_home;
  } else if (!home_folder.empty()) {
    data_home = std::string(home_folder) + "/.local/share";
  } else {
    why_not = {NoDriveC::Why::nothing_set, {}};
    return std::nullopt;
  }
  std::string folder = data_home + "/jobrunner/drive_c";
  // The folder the run never makes: the home folder, where the path passes
  // through it, compared as folders, not as texts; else the folder that
  // holds the data home.
  const std::size_t home_end =
      home_folder.empty() ? std::string::npos : end_of_folder_within(folder, home_folder);
  const bool existing_is_home = home_end != std::string::npos;
  const std::size_t existing = existing_is_home ? home_end : parent_folder(data_home).size();
  const std::string above = existing_is_home ? std::string(without_trailing_slashes(home_folder))
                                             : folder.substr(0, existing);
  if (const FolderFault fault = folder_fault(folder.substr(0, existing));
      fault != FolderFault::none) {
    using Why = NoDriveC::Why;
    const bool missing = fault == FolderFault::missing;
    why_not = {existing_is_home
                   ? (missing ? Why::home_missing : Why::home_not_a_folder)
                   : (missing ? Why::above_data_home_missing : Why::above_data_home_not_a_folder),
               above};
    return std::nullopt;
  }
  return DriveC(std::move(folder), existing);
}

std::string DriveC::file_path(std::string_view dos_path) const {
  return host_path(folder_, dos_path);
}

std::string DriveC::command_path(std::string_view dos_command) const {
  const std::size_t slash = dos_command.rfind('\\');
  const std::string_view name =
      slash == std::string_view::npos ? dos_command : dos_command.substr(slash + 1);
  const std::string folder =
      host_path(folder_, dos_command.substr(0, slash == std::string_view::npos ? 0 : slash));
  const auto in_folder = [&folder](std::string_view entry) {
    std::string path = folder;
    path += '/';
    path += entry;
    return path;
  };
  const std::string_view plain = name.substr(0, name.size() - exe_suffix.size());
  // Exact names first: a real Condor's bin folder is large, and holds the
  // plain name only.
  if (std::string exact_exe = in_folder(name); is_regular_file(exact_exe)) {
    return exact_exe;
  }
  if (std::string exact_plain = in_folder(plain); exists(exact_plain)) {
    return exact_plain;
  }
  const auto found = entries_ignoring_case(folder, {name, plain});
  for (const std::string& exe : found[0]) {
    if (std::string path = in_folder(exe); is_regular_file(path)) {
      return path;
    }
  }
  return in_folder(found[1].empty() ? plain : std::string_view(found[1].front()));
}

const char DriveC::separator = '/';

// mkdir that also makes the new folder durable. A private folder is 0700 as
// the XDG rules ask, the umask still taking away.
int DriveC::make_one_folder(const std::string& folder, bool private_folder) {
  if (mkdir(folder.c_str(), private_folder ? 0700 : 0777) == 0) {
    return flush_parent_of(folder);
  }
  return errno == EEXIST ? 0 : errno;
}

bool DriveC::parent_missing(int error) { return error == ENOENT; }

bool DriveC::stands_but_not_a_folder(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

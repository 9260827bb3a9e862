#include "dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

namespace {

bool exists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) {
      return false;
    }
  }
  return true;
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// The name under which `name` stands in `folder`, as DOS would find it.
std::string resolve_component(const std::string& folder, std::string_view name) {
  std::string exact = folder + '/';
  exact += name;
  if (exists(exact)) {
    return std::string(name);
  }
  const std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) {
    return std::string(name);
  }
  std::optional<std::string> best;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view candidate = entry->d_name;
    if (equal_ignoring_ascii_case(candidate, name) && (!best || candidate < *best)) {
      best = candidate;
    }
  }
  return best ? *best : std::string(name);
}

std::string_view without_drive_letter(std::string_view dos_path) {
  if (dos_path.size() >= 2 && dos_path[1] == ':') {
    dos_path.remove_prefix(2);
  }
  return dos_path;
}

// mkdir -p, deepest folder first: on most runs every folder exists and one
// mkdir says so. Folders of `keep` characters or fewer are never made.
int make_folder(const std::string& folder, std::size_t keep) {
  if (mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST) {
    return 0;
  }
  const int error = errno;
  const std::size_t slash = folder.rfind('/');
  if (error != ENOENT || slash == std::string::npos || slash <= keep) {
    return error;
  }
  if (const int parent_error = make_folder(folder.substr(0, slash), keep)) {
    return parent_error;
  }
  return mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST ? 0 : errno;
}

}  // namespace

std::optional<DriveC> drive_c(const char* jobrunner_drive_c, const char* xdg_data_home,
                              const char* home) {
  if (jobrunner_drive_c != nullptr && *jobrunner_drive_c != '\0') {
    return DriveC{jobrunner_drive_c, false};
  }
  // A relative XDG_DATA_HOME is invalid and is ignored, as the XDG rules say.
  if (xdg_data_home != nullptr && *xdg_data_home == '/') {
    return DriveC{std::string(xdg_data_home) + "/jobrunner/drive_c", true};
  }
  if (home != nullptr && *home != '\0') {
    return DriveC{std::string(home) + "/.local/share/jobrunner/drive_c", true};
  }
  return std::nullopt;
}

std::string host_path(std::string_view drive_c_folder, std::string_view dos_path) {
  std::string path(drive_c_folder);
  std::string_view rest = without_drive_letter(dos_path);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\\');
    const std::string_view component = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (component.empty()) {
      continue;
    }
    std::string resolved = resolve_component(path, component);
    path += '/';
    path += resolved;
  }
  return path;
}

std::string host_command_path(std::string_view drive_c_folder, std::string_view dos_command) {
  std::string path = host_path(drive_c_folder, dos_command);
  constexpr std::string_view suffix = ".exe";
  const bool has_suffix =
      dos_command.size() > suffix.size() &&
      equal_ignoring_ascii_case(dos_command.substr(dos_command.size() - suffix.size()), suffix);
  if (!has_suffix || exists(path)) {
    return path;
  }
  return host_path(drive_c_folder, dos_command.substr(0, dos_command.size() - suffix.size()));
}

int make_parent_folders(const DriveC& drive, const std::string& host_file) {
  // A chosen drive C: must exist already; only the folders inside it are made.
  const std::size_t keep = drive.is_default ? 0 : drive.folder.size();
  return make_folder(host_file.substr(0, host_file.rfind('/')), keep);
}

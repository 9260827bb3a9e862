#pragma once

#include <optional>
#include <string>
#include <string_view>

// Drive C: is a host folder: JOBRUNNER_DRIVE_C when set and not empty,
// otherwise $XDG_DATA_HOME/jobrunner/drive_c, XDG_DATA_HOME defaulting to
// $HOME/.local/share. The environment values come in as arguments (null when
// unset) so the choice is testable.
struct DriveC {
  std::string folder;
  bool is_default;  // the default folder is created on first use; a chosen one must exist
};
std::optional<DriveC> drive_c(const char* jobrunner_drive_c, const char* xdg_data_home,
                              const char* home);

// Maps a DOS path such as "c:\dir\file" into drive C:. Each component resolves
// as DOS would: the entry of exactly that name if it exists, else the first
// entry in byte order whose name matches when ASCII case is ignored, else the
// name as written.
std::string host_path(std::string_view drive_c_folder, std::string_view dos_path);

// Maps a DOS command the same way. Where the mapped file does not exist, the
// same name without ".exe" is used, as Linux tools carry no suffix.
std::string host_command_path(std::string_view drive_c_folder, std::string_view dos_command);

// Creates the missing folders above host_file (a path that host_path gave)
// within drive C:, and drive C: itself when it is the default. Returns 0 or
// the errno of the mkdir that failed.
int make_parent_folders(const DriveC& drive, const std::string& host_file);

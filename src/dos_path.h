// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Drive C: as this host has it, where the program's DOS paths lie.
//
// On Linux it is a folder: JOBRUNNER_DRIVE_C when set and not empty,
// otherwise $XDG_DATA_HOME/jobrunner/drive_c, XDG_DATA_HOME defaulting to
// $HOME/.local/share. A DOS path maps to that folder plus its components, each
// found as DOS would find it: the entry of exactly that name if it exists,
// else the first entry in byte order whose name matches when ASCII case is
// ignored, else the name as written.
//
// A chosen folder must exist. The default one is made on first use, private
// like all of a user's data folders, but never the home folder nor what holds
// it: only the folders below the home folder where the data home lies in it,
// else the data home and the folders below it.
//
// On Windows it is the real drive C:, a DOS path is a host path already, and
// the environment has no say.

// Why the environment names no drive C: on Linux.
struct NoDriveC {
  enum class Why {
    nothing_set,   // neither JOBRUNNER_DRIVE_C nor HOME (nor an absolute XDG_DATA_HOME)
    home_missing,  // `folder` is the home folder
    home_not_a_folder,
    above_data_home_missing,  // `folder` holds XDG_DATA_HOME, outside the home folder
    above_data_home_not_a_folder,
  };
  Why why = Why::nothing_set;
  std::string folder;
};

class DriveC {
 public:
  // Drive C: at `folder`, which must exist.
  explicit DriveC(std::string folder) : existing_(folder.size()), folder_(std::move(folder)) {}
  // Drive C: at `folder`, whose first `existing` characters name a folder that
  // must exist; the missing folders below it are made on first use.
  DriveC(std::string folder, std::size_t existing)
      : existing_(existing), folder_(std::move(folder)) {}

  // Drive C: for the environment's values (null when unset), or nullopt with
  // the reason when they name no folder or the default's home folder is missing.
  static std::optional<DriveC> from_environment(const char* jobrunner_drive_c,
                                                const char* xdg_data_home, const char* home,
                                                NoDriveC& why_not);
  // The same for this process's environment.
  static std::optional<DriveC> of_this_host(NoDriveC& why_not);

  // The host path of a file's DOS path.
  std::string file_path(std::string_view dos_path) const;

  // The host path of the program a DOS command names, a name ending in
  // ".exe" as DOS programs' names do. On Linux the ".exe" name is taken where it names a regular
  // file, else the name without it, as Linux programs carry no suffix; exact names are tried before
  // the folder is searched for other letter cases.
  std::string command_path(std::string_view dos_command) const;

  // What became of making folders: error 0, or the system's error code and
  // the folder that could not be made; where a file (or anything else that is
  // not a folder) stood in the way, that is `in_the_way`, and `folder` the
  // first folder it kept from being made.
  struct FolderResult {
    int error = 0;
    std::string folder;
    std::string in_the_way;
  };

  // Makes the missing folders above host_file, a path that file_path gave:
  // those of the default drive C: itself private (0700), those inside drive C:
  // as the umask says.
  FolderResult make_parent_folders(const std::string& host_file) const;

 private:
  // The first of the folders from drive C: down to host_path that is a file
  // (or anything else that is not a folder), or "" where none is: what stops
  // a folder from being made there.
  std::string file_in_the_way(const std::string& host_path) const;
  // The platform's side of making folders: the separator of host paths; one
  // folder made (durably where the platform needs it), 0 also where it is
  // there already, else the system's error code; and whether that code says
  // the folder above is missing.
  static const char separator;
  static int make_one_folder(const std::string& folder, bool private_folder);
  static bool parent_missing(int error);
  // Whether something stands at `path` that is not a folder.
  static bool stands_but_not_a_folder(const std::string& path);
  // mkdir -p for a folder within folder_ or inside drive C:.
  FolderResult make_folder(const std::string& folder) const;

  std::size_t existing_;  // folder_'s first characters that name a folder never made
  std::string folder_;    // the host folder that stands for drive C: ("c:" on Windows)
};

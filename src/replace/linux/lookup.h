// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "replace/linux/plan.h"
#include "replace/replace.h"
#include "unique_fd.h"

// Finding the file to replace as the kernel would, with the run's
// credentials and the kernel's protections in sticky folders. What is found
// is a folder's descriptor and a name there, so that every later step acts
// on the folder and the path is walked once.

// Where the file is: the folder that holds it, its name there, and what
// stands at that name (an O_PATH descriptor of it, where it exists).
struct Found {
  std::string host_path;  // the path it was found from
  UniqueFd folder{-1};
  std::string folder_path;       // as reached, for naming it in a message
  bool folder_readable = false;  // else an O_PATH descriptor: no lock, no flush of its own
  struct stat folder_status {};
  std::string name;
  UniqueFd file{-1};
  struct stat status {};
  bool open_file = false;  // found through a link of /proc, which names an open file

  // The path of `entry` in the folder, for naming it in a message.
  std::string path_of(const std::string& entry) const;
  std::string path() const { return path_of(name); }
};

// The user, groups and privileges this run acts as on files.
Credentials credentials_of_this_run();

// The kernel's protections of files and FIFOs that apply in `folder`.
Protections protections_for(const struct stat& folder);

// Follows the links at host_path as the kernel would for `fsuid`, and finds
// the file. A name that is free (or a dangling link's target) is found too,
// with no file.
ReplaceResult find_file(const std::string& host_path, uid_t fsuid, Found& found);

// The /proc name of an open descriptor, through which the kernel reaches
// the very file it stands for.
std::string fd_path(int fd);

// Opens the file that was found: where a link of /proc led to it, that very
// file, as it has no entry of its own to open by name.
UniqueFd open_found(const Found& found, int flags);

// Whether two statuses are of one file.
bool same_file(const struct stat& a, const struct stat& b);

// The one test of a file that changed under the run: whether a new look from
// found.host_path finds what `found` holds, the same file in the same
// folder under the same name, or no file there again where it found none.
// Each step asks it after it waited, and the door after a failure that a
// change of the name since the look can explain.
bool still_found(const Found& found, uid_t fsuid);

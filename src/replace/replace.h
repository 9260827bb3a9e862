// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

// The one door into the replacement of the submit file: nothing outside
// src/replace includes anything else of it.

// The steps of a replacement, for saying which one failed.
enum class Step {
  none,         // nothing failed
  look,         // finding the file and what the run may do with it
  refuse,       // the look showed that the file must stay as it is
  lock,         // waiting for another program to let go of the file
  make,         // making the new file, or its entry beside the old one
  write,        // writing the new bytes
  give,         // giving the new file what the old one has (owner, mode, attributes)
  flush_file,   // flushing the file's bytes to disk
  rename,       // putting the new file in the old one's place
  flush_folder  // flushing the folder's entries to disk
};

// What a failure left of the file, or what it tells the replacement to do
// next. The door decides on it; the error line is made from it, the step and
// the object, with no second look at the disk.
enum class Outcome {
  as_it_was,               // the old file stands as it was (or none, where there was none)
  part_written,            // the file now holds part of the new description
  written_not_flushed,     // the file holds the new description, not known to be on disk
  written_without_set_id,  // ... but without its set-user-ID or set-group-ID bits
  kept_locked,             // another program held it locked past the deadline; kept as it was
  replaced_meanwhile,      // another program replaced it since the look: looked at again
                           // within the deadline, and reported only past it
  link_not_followed,       // a link in a shared folder that the kernel would not follow
  file_in_the_way,         // the object is a file where a folder belongs
  another_way,             // the new file refused what it must be given: the door writes it
                           // another way, and this never leaves the door
};

// What became of a replacement: error 0, or the system's error code (errno
// on Linux, a Windows error code on Windows) with the step that failed, the
// path it failed on, and what the failure left.
struct ReplaceResult {
  int error = 0;
  Step step = Step::none;
  std::string object;
  Outcome outcome = Outcome::as_it_was;

  bool ok() const { return error == 0; }
};

// Replaces the file at host_path with `bytes`, keeping what the user set on
// it. A symbolic link there is followed, and the file it names is replaced.
//
// Where it can, it replaces atomically: the bytes go to a new file beside the
// old one, private until complete, which then gets the old one's owner,
// group, mode, access list, extended attributes, and on Linux inode flags and
// project (a file that did not exist gets what a new file gets there), is
// flushed to disk, and takes the old one's place in one rename, which is
// flushed too. A reader sees the old file or the new, never a part, and a run
// that fails or is killed leaves the old file as it was and nothing beside it.
//
// Where a new file could not be the same file to the user (it has other names,
// it is a FIFO or device, the folder may not be written or its entries not
// renamed, something is mounted at its name, or the file has an owner, group,
// set-group-ID bit, attribute, flag or project a new file could not be
// given), the file is rewritten in place instead, under a lock, once the new
// bytes are known to fit; a reader that shares the lock sees one whole
// version, another may see a prefix of the new file or, reading in more than
// one call, one version followed by the end of a longer next one.
ReplaceResult replace_file(const std::string& host_path, std::string_view bytes);

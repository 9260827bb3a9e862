// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "replace/bounded_wait.h"
#include "replace/linux/lookup.h"
#include "replace/linux/plan.h"
#include "replace/replace.h"

// What the file found is to the user, and what a new file in its place is to
// be given so that it is the same file to them: owner, group, mode, access
// list and extended attributes.

struct Attribute {
  std::string name;
  std::string value;
};

// The look that the plan is made from: what the run may do in the folder,
// and the file as the user set it up. Its extended attributes go to
// `attributes`; Look::attributes_readable says whether all of them did, and
// its inode flags and project. It waits within `waits` for another program's
// lease on the file, which keeps its flags from being read. Fails where the
// file went while it was looked at (Outcome::replaced_meanwhile: what the
// look read then is not the file's, and the door looks again), or where the
// lease was held past the deadline (Outcome::kept_locked).
ReplaceResult look_at(const Found& found, const Credentials& run, RetryWaits& waits, Look& look,
                      std::vector<Attribute>& attributes);

// What the new file is to be given: the old one's owner, group, mode,
// attributes, inode flags and project, or for a file that did not exist what
// a new one gets there.
struct Identity {
  bool give_owner = false;  // an old file's: its owner, group, inode flags and project
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  std::string access_list;  // none where empty
  std::vector<Attribute> attributes;
  unsigned inode_flags = 0;  // of given_inode_flags
  unsigned xflags = 0;       // of given_xflags, with their extents' sizes
  unsigned extent_size = 0;
  unsigned cow_extent_size = 0;
  unsigned project = 0;
};

// The identity for the file found, from the look and the attributes it read.
Identity identity_of(const Found& found, const Look& look, std::vector<Attribute> attributes);

// Whether `error`, from giving a new file what the old one has, is the
// system refusing it (not allowed, not supported, a value it cannot hold),
// for which the file is written another way; any other error is the failure
// of the step that met it.
bool refused_to_give(int error);

// Gives a new file, still empty, the old one's inode flags, xfs's flags and
// project: some flags (no copy-on-write, compression, realtime) take effect
// only on an empty file. Returns 0, or the system's error code (EPERM where
// the file system kept others than it was given).
int give_inode(int fd, const Identity& identity);

// Gives a complete new file its access list, attributes and mode, in that
// order. It was made with no access for others: the access list carries the
// permission bits the file ends with, so nothing grants more than it for a
// moment; the mode, with its set-ID bits, comes last, after the bytes, since
// a write by a process without CAP_FSETID clears set-user-ID and
// set-group-ID. Returns 0, or the system's error code where the file refuses
// one of them (EPERM where the kernel changed what it was given).
int give_the_rest(int fd, const Identity& identity);

// The process's umask, which a new file's mode bits take away from 0666.
mode_t umask_now();

// The access list and mode bits of a new file created with `mode` in a folder
// whose default access list is `default_list` (the bytes of its
// system.posix_acl_default attribute), as the kernel derives them; an empty
// access list where the mode bits say all. nullopt for bytes it cannot read.
struct Inherited {
  std::string access_list;
  mode_t mode = 0;
};
std::optional<Inherited> inherit_access_list(std::string_view default_list, mode_t mode);

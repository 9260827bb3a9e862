// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "replace/linux/lookup.h"
#include "replace/linux/plan.h"

// What the file found is to the user, and what a new file in its place is to
// be given so that it is the same file to them: owner, group, mode, access
// list and extended attributes.

struct Attribute {
  std::string name;
  std::string value;
};

// The look that the plan is made from: what the run may do in the folder,
// and the file as the user set it up. Its extended attributes go to
// `attributes`; Look::attributes_readable says whether all of them did.
Look look_at(const Found& found, const Credentials& run, std::vector<Attribute>& attributes);

// What the new file is to be given: the old one's owner, group, mode and
// attributes, or for a file that did not exist what a new one gets there.
struct Identity {
  bool give_owner = false;
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  std::string access_list;  // none where empty
  std::vector<Attribute> attributes;
};

// The identity for the file found, from the attributes that look_at read.
Identity identity_of(const Found& found, std::vector<Attribute> attributes);

// Gives a complete new file its mode, access list and attributes, in that
// order: the mode after the bytes, since a write by a process without
// CAP_FSETID clears set-user-ID and set-group-ID. Returns 0, or the system's
// error code where the file refuses one of them (EPERM where the kernel
// changed what it was given).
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

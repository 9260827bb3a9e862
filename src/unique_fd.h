// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <unistd.h>

#include "unique_resource.h"

// Linux: one file descriptor, owned.
struct FdTraits {
  using Handle = int;
  static int none() { return -1; }
  static bool valid(int fd) { return fd >= 0; }
  static bool close(int fd) { return ::close(fd) == 0; }
};
using UniqueFd = UniqueResource<FdTraits>;

// SPDX-License-Identifier: Apache-2.0
#include "dos_path.h"

#include <cstdlib>

std::optional<DriveC> DriveC::of_this_host(std::string& why_not) {
  std::optional<DriveC> drive = from_environment(std::getenv("JOBRUNNER_DRIVE_C"),
                                                 std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  if (!drive) {
    why_not = "no drive C: folder: set JOBRUNNER_DRIVE_C or HOME";
  }
  return drive;
}

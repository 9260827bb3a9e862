// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <utility>

// What became of a replacement: 0, or the system's error code for the step
// that failed, with that step's words where they tell more than the error
// does ("flushing the folder"). Without words, the old file is as it was.
struct ReplaceResult {
  ReplaceResult(int error_code = 0, std::string failed_step = {})  // NOLINT: from an error code
      : error(error_code), step(std::move(failed_step)) {}
  int error;
  std::string step;
};

// SPDX-License-Identifier: Apache-2.0
// Runs killed while they rewrite the file in place with versions shorter
// than the one before: the old file's tail never follows the new start.

#include "replace/linux/replace_fixture.h"

namespace {

TEST_F(Replace, KilledInPlaceRewritesOfShorterVersionsLeaveNoOldTail) { killed_runs(true, true); }

}  // namespace

// SPDX-License-Identifier: Apache-2.0
#include "scratch_note.h"

// Under Wine, the temporary folder lies in the test run's own prefix, which
// the run makes afresh before its tests: what a killed test left there goes
// with it, and nothing is noted.
bool ScratchNote::note(const std::filesystem::path&) { return true; }

void ScratchNote::drop() { note_.clear(); }

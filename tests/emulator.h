// SPDX-License-Identifier: Apache-2.0
#pragma once

// Where the tree is built for another architecture of Linux, the tests run its
// programs under qemu-user, which cannot show everything that a run does on
// the machine itself. The tests it limits skip that part and say why.

#include <string_view>

inline constexpr std::string_view emulator = BUILT_PROGRAM_EMULATOR;

inline bool emulated() { return !emulator.empty(); }

inline constexpr const char* qemu_vfork_is_fork =
    "qemu-user runs vfork as fork, so the error of the status tool's exec, which the child "
    "leaves in memory it shares with jobrunner, never reaches jobrunner";

inline constexpr const char* qemu_catches_ignored_signals =
    "qemu-user handles every signal whose default ends the process, also those its guest "
    "ignores, so after the guest's exec each is back at its default";

inline constexpr const char* qemu_moves_real_time_signals =
    "qemu-user runs the guest's real-time signals as host signals two higher (32 as 34, 64 as "
    "none), so a program it starts sees them under other numbers";

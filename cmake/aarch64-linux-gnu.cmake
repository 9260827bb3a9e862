# SPDX-License-Identifier: Apache-2.0
# Cross-builds the arm64 Linux tree with Debian's g++-aarch64-linux-gnu; its
# tests run under qemu-aarch64-static (package qemu-user-static).
#   cmake -S . -B build-arm64 --toolchain cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every arm64 program, the tests' too, is linked statically: qemu then needs
# no arm64 libraries of this host.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# The host has no binfmt_misc handler for arm64, so whatever starts an arm64
# program puts the emulator in front of it.
find_program(JOBRUNNER_QEMU NAMES qemu-aarch64-static NO_CMAKE_FIND_ROOT_PATH)
if(JOBRUNNER_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${JOBRUNNER_QEMU})
endif()

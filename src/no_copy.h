// SPDX-License-Identifier: Apache-2.0
#pragma once

// A base for what owns something that must not be had twice (a descriptor,
// a lock, a folder): deriving from it deletes the copies. Moves stay the
// owner's to define.
class NoCopy {
 public:
  NoCopy(const NoCopy&) = delete;
  NoCopy& operator=(const NoCopy&) = delete;

 protected:
  NoCopy() = default;
  ~NoCopy() = default;
};

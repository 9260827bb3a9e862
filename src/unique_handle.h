// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <windows.h>

// Windows: owns one handle and closes it when it goes. Calls that make
// handles fail with INVALID_HANDLE_VALUE (files) or null (most other
// objects): neither is a handle.
class UniqueHandle {
 public:
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { close(); }
  void reset(HANDLE handle) {
    close();
    handle_ = handle;
  }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  // Closes now and says whether it went well.
  bool close() {
    const bool closed = !valid() || CloseHandle(handle_) != 0;
    handle_ = nullptr;
    return closed;
  }

 private:
  HANDLE handle_;
};

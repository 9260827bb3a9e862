// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <utility>

#include "no_copy.h"

// Owns one of the system's handles (a file descriptor, a Windows handle) and
// closes it when it goes. `Traits` says what type a handle has, what stands
// for none, and how one is closed.
template <typename Traits>
class UniqueResource : NoCopy {
 public:
  using Handle = typename Traits::Handle;

  explicit UniqueResource(Handle handle) : handle_(handle) {}
  UniqueResource(UniqueResource&& other) noexcept
      : handle_(std::exchange(other.handle_, Traits::none())) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) {
      reset(std::exchange(other.handle_, Traits::none()));
    }
    return *this;
  }
  ~UniqueResource() { close(); }

  Handle get() const { return handle_; }
  bool valid() const { return Traits::valid(handle_); }
  void reset(Handle handle) {
    close();
    handle_ = handle;
  }

  // Gives the handle up to another owner, which closes it.
  Handle release() { return std::exchange(handle_, Traits::none()); }

  // Closes now and says whether it went well: a close can report a failed
  // write-back.
  bool close() {
    const bool closed = !valid() || Traits::close(handle_);
    handle_ = Traits::none();
    return closed;
  }

 private:
  Handle handle_;
};

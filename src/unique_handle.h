// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <windows.h>

#include "unique_resource.h"

// Windows: one handle, owned. Calls that make handles fail with
// INVALID_HANDLE_VALUE (files) or null (most other objects): neither is a
// handle.
struct HandleTraits {
  using Handle = HANDLE;
  static HANDLE none() { return nullptr; }
  static bool valid(HANDLE handle) { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
  static bool close(HANDLE handle) { return CloseHandle(handle) != 0; }
};
using UniqueHandle = UniqueResource<HandleTraits>;

// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

// The name of a kernel object that stands for a path, in the Global
// namespace that runs in every session share: `kind` and the path, whole
// and in capitals, so that one path has one name whatever its letter case or
// form. A backslash would name a namespace, so it becomes a slash; a path too
// long for an object's name is hashed.
std::wstring global_name(std::wstring_view kind, const std::wstring& path);

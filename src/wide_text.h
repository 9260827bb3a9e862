// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

// Windows speaks UTF-16; the program's texts are UTF-8 byte strings.
// Conversions without loss for valid text (Windows only).
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

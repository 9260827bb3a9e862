// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Windows speaks UTF-16; the program's texts are UTF-8 byte strings.
// Conversions without loss for valid text (Windows only).
std::wstring widen(std::string_view utf8);
// What is no valid UTF-16 (a lone surrogate) becomes U+FFFD.
std::string narrow(std::wstring_view utf16);
// Nothing where the text is no valid UTF-16.
std::optional<std::string> narrow_exactly(std::wstring_view utf16);

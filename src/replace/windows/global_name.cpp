// SPDX-License-Identifier: Apache-2.0
#include "replace/windows/global_name.h"

#include <windows.h>

#include <cstdint>
#include <cwchar>

// Resolves the path, then capitalizes it, swaps its backslashes and hashes it if long; hashing
// comes last so that spellings which resolve alike share a hash too.
std::wstring global_name(std::wstring_view kind, const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (size == 0) {
      full = path;
      break;
    }
    // A size that fits leaves out the final null, one that does not counts it: 300 for a buffer of
    // 260 grows it to 301 and asks again.
    const bool fits = size < full.size();
    full.resize(fits ? size : size + 1);
    if (fits) {
      break;
    }
  }
  std::wstring upper(full.size(), L'\0');
  // Where the mapping fails, the path keeps its letter case.
  if (!full.empty() &&
      LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, full.c_str(),
                    static_cast<int>(full.size()), upper.data(), static_cast<int>(upper.size()),
                    nullptr, nullptr, 0) == static_cast<int>(full.size())) {
    full = upper;
  }
  for (wchar_t& c : full) {
    c = c == L'\\' ? L'/' : c;
  }
  // 200 characters stay whole; 201 become 16 hex digits.
  if (full.size() > 200) {
    std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
    for (const wchar_t c : full) {
      hash = (hash ^ static_cast<std::uint64_t>(c)) * 1099511628211ULL;
    }
    wchar_t hex[20];
    std::swprintf(hex, 20, L"%016llx", static_cast<unsigned long long>(hash));
    full = hex;
  }
  return L"Global\\" + std::wstring(kind) + full;
}

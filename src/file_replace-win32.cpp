// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include <cstdio>

#include "file_replace.h"
#include "wide_text.h"

namespace {

// Owns one Windows handle and closes it when it goes.
class UniqueHandle {
 public:
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { close(); }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool close() {
    // An empty handle counts as closed. Resetting the member lets a caller close early without the
    // destructor closing the same handle again.
    const bool closed = !valid() || CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

DWORD write_and_flush(UniqueHandle& a, std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile takes a 32-bit count, so long input goes in pieces of at most 1 GiB: 2.5 GiB goes
    // as 1, 1 and 0.5.
    const DWORD chunk = bytes.size() > (1U << 30) ? (1U << 30) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (WriteFile(a.get(), bytes.data(), chunk, &written, nullptr) == 0) {
      return GetLastError();
    }
    bytes.remove_prefix(written);
  }
  if (FlushFileBuffers(a.get()) == 0) {
    return GetLastError();
  }
  // Closed here, not left to the destructor: the handle shares nothing, so the file could not be
  // renamed while it is open, and a failed close must count as an error.
  return a.close() ? 0 : GetLastError();
}

// Puts the complete new file in the old one's place: ReplaceFileW keeps the
// old file's attributes and access list; a file that does not exist yet is
// moved there, written through to disk.
DWORD put_in_place(const std::wstring& temporary, const std::wstring& target) {
  if (GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0) {
      return 0;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      return GetLastError();
    }
    // Another run made it meanwhile: replace that one.
  }
  return ReplaceFileW(target.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                      nullptr, nullptr) != 0
             ? 0
             : GetLastError();
}

}  // namespace

ReplaceResult replace_file(const std::string& host_path, std::string_view bytes) {
  const std::wstring target = widen(host_path);
  const std::size_t slash = target.rfind(L'\\');
  // Without a backslash, rfind gives npos and npos + 1 wraps to 0, so the whole name follows the
  // dot. C:\data\a.txt gives C:\data\.a.txt.
  const std::wstring prefix = target.substr(0, slash + 1) + L"." + target.substr(slash + 1);
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    wchar_t suffix[16];
    // The multiplier is odd, so the 100 attempts give different products modulo 2^32 and no suffix
    // repeats within one call.
    std::swprintf(
        suffix, 16, L".%08lx",
        static_cast<unsigned long>(now.LowPart ^ GetCurrentProcessId() ^ (attempt * 2654435761U)));
    const std::wstring temporary = prefix + suffix;
    // CREATE_NEW fails on a name already taken, so another run's temporary is not overwritten.
    UniqueHandle a(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!a.valid()) {
      if (GetLastError() == ERROR_FILE_EXISTS) {
        continue;
      }
      return static_cast<int>(GetLastError());
    }
    DWORD error = write_and_flush(a, bytes);
    if (error == 0) {
      error = put_in_place(temporary, target);
    }
    if (error != 0) {
      // An open unshared handle would block the deletion; where write_and_flush already closed it,
      // this does nothing.
      a.close();
      DeleteFileW(temporary.c_str());
    }
    return static_cast<int>(error);
  }
  return ERROR_FILE_EXISTS;
}

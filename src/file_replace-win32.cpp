// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include <cstdio>

#include "file_replace.h"
#include "file_swap.h"
#include "wide_text.h"

namespace {

// "An operation is not supported on a directory." (Windows 10 on; MinGW's
// headers do not have it yet.)
constexpr DWORD directory_not_supported = 336;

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
    const bool closed = !valid() || CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

DWORD write_and_flush(UniqueHandle& a, std::string_view bytes) {
  while (!bytes.empty()) {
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
  return a.close() ? 0 : GetLastError();
}

}  // namespace

int replace_file(const std::string& host_path, std::string_view bytes) {
  RetryWaits waits(std::chrono::steady_clock::now() + replace_bound);
  const std::wstring target = widen(host_path);
  // ReplaceFileW would move a folder there aside (Wine's does): it is the
  // user's, and stays as it is.
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return directory_not_supported;
  }
  const std::size_t slash = target.rfind(L'\\');
  const std::wstring prefix = target.substr(0, slash + 1) + L"." + target.substr(slash + 1);
  // The old file passes through a fixed name beside it, where the next run
  // finds it if this one is killed meanwhile.
  const std::wstring backup = prefix + L".jobrunner-old";
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    wchar_t suffix[16];
    std::swprintf(
        suffix, 16, L".%08lx",
        static_cast<unsigned long>(now.LowPart ^ GetCurrentProcessId() ^ (attempt * 2654435761U)));
    const std::wstring temporary = prefix + suffix;
    UniqueHandle a(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!a.valid()) {
      if (GetLastError() == ERROR_FILE_EXISTS) {
        continue;
      }
      return static_cast<int>(GetLastError());
    }
    const DWORD error = write_and_flush(a, bytes);
    if (error != 0) {
      a.close();
      DeleteFileW(temporary.c_str());
      return static_cast<int>(error);
    }
    return static_cast<int>(swap_into_place(system_swap_calls(), target, temporary, backup, waits));
  }
  return ERROR_FILE_EXISTS;
}

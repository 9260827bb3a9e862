// SPDX-License-Identifier: Apache-2.0
#include "replace/windows/new_file.h"

namespace {

DWORD mark_for_deletion(const UniqueHandle& file, bool marked) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = marked ? TRUE : FALSE;
  return SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0
             ? 0
             : GetLastError();
}

}  // namespace

DWORD write_and_flush(UniqueHandle& file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > (1U << 30) ? (1U << 30) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (WriteFile(file.get(), bytes.data(), chunk, &written, nullptr) == 0) {
      return GetLastError();
    }
    bytes.remove_prefix(written);
  }
  return FlushFileBuffers(file.get()) != 0 ? 0 : GetLastError();
}

DWORD write_new_file(UniqueHandle& file, std::string_view bytes, const BytesWriter& write) {
  // A file system without the mark still gets the file; a kill then leaves
  // it, for the next run to remove.
  const bool marked = mark_for_deletion(file, true) == 0;
  DWORD error = write(file, bytes);
  if (error == 0 && marked) {
    error = mark_for_deletion(file, false);
  }
  if (error == 0 && !file.close()) {
    error = GetLastError();
  }
  return error;
}

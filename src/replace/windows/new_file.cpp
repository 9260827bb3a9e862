// SPDX-License-Identifier: Apache-2.0
#include "replace/windows/new_file.h"

#include <cstdint>

#include "replace/temporary_name.h"
#include "wide_text.h"

namespace {

DWORD mark_for_deletion(const UniqueHandle& file, bool marked) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = marked ? TRUE : FALSE;
  return SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0
             ? 0
             : GetLastError();
}

std::uint32_t random_for(unsigned attempt) {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return static_cast<std::uint32_t>(now.LowPart ^ GetCurrentProcessId() ^ (attempt * 2654435761U));
}

}  // namespace

MadeFile make_new_file(std::string_view folder, std::string_view name, bool fixed, DWORD attributes,
                       RandomNameClaim& claim) {
  MadeFile made;
  const std::string fixed_name = fixed_temporary_name(folder, name);
  made.error = static_cast<DWORD>(make_under_temporary_name(
      folder, name, fixed, ERROR_FILE_EXISTS,
      [&](const std::string& candidate) {
        // A random name is claimed before its file is made, and stays
        // claimed until this run has removed what it left under it.
        if (candidate != fixed_name) {
          if (const unsigned long claimed = claim.claim(widen(candidate)); claimed != 0) {
            return static_cast<int>(claimed);
          }
        }
        made.file.reset(CreateFileW(widen(candidate).c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                                    CREATE_NEW, attributes, nullptr));
        return made.file.valid() ? 0 : static_cast<int>(GetLastError());
      },
      random_for, made.name));
  return made;
}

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

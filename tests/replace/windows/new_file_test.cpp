// SPDX-License-Identifier: Apache-2.0
// The new file beside the old one: a run killed while it writes leaves
// nothing of it, as Windows closes a killed run's handles; a complete one
// stays.

#include "replace/windows/new_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temporary_folder.h"

namespace {

TEST(NewFile, KilledWhileWritingLeavesNothingAndCompleteStays) {
  const struct {
    const char* when;
    bool killed_in_write;  // the handle goes before the bytes are written
    bool killed_after;     // the handle goes after the bytes, before the flush ends
    std::vector<std::string> names;
  } cases[] = {
      {"killed before the bytes", true, false, {}},
      {"killed after the bytes", false, true, {}},
      {"complete", false, false, {"new"}},
  };
  for (const auto& c : cases) {
    const TemporaryFolder folder;
    const std::wstring path = (folder.path() / "new").wstring();
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file.valid()) << c.when;
    const DWORD error =
        write_new_file(file, "bytes", [&c](UniqueHandle& written, std::string_view bytes) {
          if (c.killed_in_write) {
            written.close();
            return DWORD{ERROR_OPERATION_ABORTED};
          }
          const DWORD result = write_and_flush(written, bytes);
          if (c.killed_after) {
            written.close();
            return DWORD{ERROR_OPERATION_ABORTED};
          }
          return result;
        });
    EXPECT_EQ(error == 0, c.names.size() == 1) << c.when;
    file.close();
    EXPECT_EQ(names_in(folder.path()), c.names) << c.when;
    if (!c.names.empty()) {
      EXPECT_EQ(read_file(folder.path() / "new"), "bytes") << c.when;
    }
  }
}

}  // namespace

// SPDX-License-Identifier: Apache-2.0
#include "command_line.h"
#include "wide_text.h"

namespace {

struct StartupInfo {
  int new_mode;
};

}  // namespace

// The C runtime's own splitter, the one that fills wmain's arguments: its
// rules for quotes and backslashes differ from CommandLineToArgvW's.
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment,
                              int expand_wildcards, StartupInfo* startup);

CommandLine::CommandLine(int argc, char* argv[]) {
  int count = 0;
  wchar_t** wide = nullptr;
  wchar_t** environment = nullptr;
  StartupInfo startup{0};
  if (__wgetmainargs(&count, &wide, &environment, 0, &startup) != 0 || wide == nullptr) {
    // Without the UTF-16 line, the ANSI arguments are all there is.
    arguments_ = std::span<const char* const>(argv, static_cast<std::size_t>(argc));
    return;
  }
  texts_.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    texts_.push_back(narrow(wide[i]));
  }
  for (const std::string& text : texts_) {
    pointers_.push_back(text.c_str());
  }
  arguments_ = pointers_;
}

// SPDX-License-Identifier: Apache-2.0
#include "command_line.h"
#include "wide_text.h"

CommandLine::CommandLine(int argc, wchar_t* argv[]) {
  texts_.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) {
    std::optional<std::string> text = narrow_exactly(argv[i]);
    if (!text) {
      invalid_.push_back(static_cast<std::size_t>(i));
      text = narrow(argv[i]);
    }
    texts_.push_back(std::move(*text));
  }
  // A second pass, once texts_ is complete: a short string can keep its characters inside itself,
  // so moving it would leave its pointer dangling.
  for (const std::string& text : texts_) {
    pointers_.push_back(text.c_str());
  }
  arguments_ = pointers_;
}

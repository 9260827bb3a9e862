// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <string>

#include "temporary_folder.h"

// The golden submit file for the job arguments "in1 in2", with line 3 naming
// the execute machine this build was configured for.
inline std::string golden_submit_file() {
  std::string golden = read_file(std::string(GOLDEN_DIR) + "/in1_in2.submit");
  const std::string standard = "slot1@localhost";
  golden.replace(golden.find(standard), standard.size(), std::string("slot1@") + EXECUTE_MACHINE);
  return golden;
}

// The golden submit file with `arguments_line` in place of its line
// "Arguments = in1 in2".
inline std::string golden_submit_file_with(const std::string& arguments_line) {
  std::string golden = golden_submit_file();
  const std::string standard = "Arguments = in1 in2";
  golden.replace(golden.find(standard), standard.size(), arguments_line);
  return golden;
}

// `text` written `times` times over.
inline std::string repeated(const std::string& text, std::size_t times) {
  std::string all;
  all.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) {
    all += text;
  }
  return all;
}

// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <string>

// The first of the folders on the way down to `folder`, itself included,
// that stands but is not a folder, as `not_a_folder(path)` tells: a file where
// a folder belongs. The walk begins with the folder that ends at character
// `from` (0: the first below the root). "" where none is. Steps that fail
// for want of a folder call it then, so that what they found is what they
// tell.
template <typename NotAFolder>
std::string file_in_the_way(const std::string& folder, std::size_t from, char separator,
                            NotAFolder not_a_folder) {
  for (std::size_t end = from; end != std::string::npos; end = folder.find(separator, end + 1)) {
    if (end == 0) {
      continue;  // the root folder
    }
    std::string path = folder.substr(0, end);
    if (not_a_folder(path)) {
      return path;
    }
  }
  return not_a_folder(folder) ? folder : std::string();
}

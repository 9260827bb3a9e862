// SPDX-License-Identifier: Apache-2.0
#include "failure_line.h"

#include <algorithm>

#include "console.h"

namespace {

// What stands as a file where a folder on the way to `object` belongs, or "".
// The submit file itself is meant to be a file.
std::string file_in_the_way(const DriveC& drive, const std::string& object,
                            const std::string& host_file) {
  std::string file = drive.file_in_the_way(object);
  return file == host_file ? std::string() : file;
}

// Why `object` failed with `error`: that file, or the system's words.
std::string because(const std::string& in_the_way, int error, const std::string& object) {
  return in_the_way.empty() ? system_error_text(error, object)
                            : in_the_way + " is a file, not a folder";
}

}  // namespace

FailureLine folder_not_made(const DriveC& drive, const DriveC::FolderResult& result) {
  const std::string in_the_way = file_in_the_way(drive, result.folder, "");
  // The folder named is the first that the file keeps from being made.
  std::string folder = result.folder;
  if (!in_the_way.empty() && folder.size() > in_the_way.size() + 1) {
    folder.resize(std::min(folder.find_first_of("/\\", in_the_way.size() + 1), folder.size()));
  }
  return {"cannot make folder " + folder, because(in_the_way, result.error, result.folder)};
}

FailureLine file_not_written(const DriveC& drive, const std::string& host_file,
                             const ReplaceResult& result) {
  const std::string& object = result.object.empty() ? host_file : result.object;
  const std::string in_the_way = file_in_the_way(drive, object, host_file);
  std::string why =
      (result.words.empty() ? "" : result.words + ": ") + because(in_the_way, result.error, object);
  if (!in_the_way.empty()) {
    return {"cannot write " + host_file, why};
  }
  switch (result.step) {
    case Step::make:
      if (object != host_file) {
        return {"cannot make " + object, why};
      }
      break;
    case Step::flush_file:
      return {"cannot flush " + host_file, why};
    case Step::rename:
      return {"cannot rename " + object + " to " + host_file, why};
    case Step::flush_folder:
      return {"cannot flush folder " + object, why};
    case Step::none:
    case Step::look:
    case Step::refuse:
    case Step::lock:
    case Step::write:
    case Step::give:
      break;
  }
  // The look may have failed on a folder or a link on the way to the file.
  if (object != host_file) {
    why = object + ": " + why;
  }
  return {"cannot write " + host_file, why};
}

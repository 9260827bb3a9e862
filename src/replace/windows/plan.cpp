// SPDX-License-Identifier: Apache-2.0
#include "replace/windows/plan.h"

namespace {

// "An operation is not supported on a directory." (Windows 10 on; MinGW's
// headers do not have it yet.)
constexpr DWORD directory_not_supported = 336;

// ReplaceFileW keeps the old file's access list, not its attributes: the new
// file is made with those the user set (read-only aside, as the new file is
// written through its handle after it is made).
constexpr DWORD kept_attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

Plan refused(DWORD error, Step step, const std::string& object,
             Outcome outcome = Outcome::as_it_was) {
  Plan plan;
  plan.how = Way::refused;
  plan.target = object;
  plan.refusal = {static_cast<int>(error), step, object, outcome};
  return plan;
}

}  // namespace

Plan plan_replacement(const Look& look) {
  // A link that leads nowhere the run can open is left as it is: nothing it
  // might name is touched.
  if (look.link_error != 0) {
    return refused(look.link_error, Step::refuse, look.path);
  }
  const std::string& target = look.final_path.empty() ? look.path : look.final_path;
  if (look.attributes == INVALID_FILE_ATTRIBUTES) {
    // A file where a folder belongs, as the look found it.
    if (!look.in_the_way.empty()) {
      return refused(look.error, Step::look, look.in_the_way, Outcome::file_in_the_way);
    }
    // None yet (a missing folder the new file's making reports).
    Plan plan;
    plan.how = Way::move_in;
    plan.target = target;
    return plan;
  }
  // ReplaceFileW would move a folder there aside (Wine's does): it is the
  // user's, and stays as it is.
  if ((look.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return refused(directory_not_supported, Step::refuse, target);
  }
  // ReplaceFileW refuses a read-only file, however long it is tried.
  if ((look.attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return refused(ERROR_ACCESS_DENIED, Step::refuse, target);
  }
  Plan plan;
  plan.target = target;
  if ((look.attributes & kept_attributes) != 0) {
    plan.new_attributes = look.attributes & kept_attributes;
  }
  return plan;
}

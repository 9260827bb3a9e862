// SPDX-License-Identifier: Apache-2.0
// One look at the file (its links followed as the kernel follows them), one
// decision (plan.h), one writer for the way it names (writers.h). Everything
// after the look acts on the folder's descriptor and the file's name there,
// so the path is walked once. Every wait counts against one deadline.
#include <utility>
#include <vector>

#include "replace/bounded_wait.h"
#include "replace/linux/identity.h"
#include "replace/linux/lookup.h"
#include "replace/linux/plan.h"
#include "replace/linux/writers.h"
#include "replace/replace.h"

namespace {

ReplaceResult write_the_way(const Plan& plan, const Found& found, const Credentials& run,
                            const Identity& identity, std::string_view bytes, RetryWaits& waits) {
  switch (plan.how) {
    case Way::beside:
      return write_beside(found, run, identity, bytes, waits);
    case Way::new_file:
      return write_new_file(found, bytes);
    case Way::stream:
      return write_stream(found, bytes);
    case Way::in_place:
      return rewrite_in_place(found, bytes, waits);
    case Way::refused:
      return {plan.error,
              Step::refuse,
              plan.refused_for_the_folder() ? found.folder_path : found.path(),
              {}};
    case Way::look_again:
      break;
  }
  return {EAGAIN, Step::look, found.path(), std::string(replaced_meanwhile)};
}

bool replaced_by_another(const ReplaceResult& result) {
  return result.error == EAGAIN && result.words == replaced_meanwhile;
}

ReplaceResult replace_once(const std::string& host_path, std::string_view bytes,
                           const Credentials& run, RetryWaits& waits) {
  Found found;
  if (ReplaceResult result = find_file(host_path, run.fsuid, found); !result.ok()) {
    return result;
  }
  std::vector<Attribute> attributes;
  const Look look = look_at(found, run, attributes);
  const Plan plan = plan_replacement(look, protections_for(found.folder_status));
  // Only a new file beside is given what the old one has.
  const Identity identity =
      plan.how == Way::beside ? identity_of(found, std::move(attributes)) : Identity{};
  ReplaceResult result = write_the_way(plan, found, run, identity, bytes, waits);
  // Only trying tells that a new file refuses what it must be given.
  if (plan.how == Way::beside && result.step == Step::give) {
    result = write_the_way(plan_after_refusal(look), found, run, identity, bytes, waits);
  }
  return result;
}

}  // namespace

ReplaceResult replace_file(const std::string& host_path, std::string_view bytes) {
  const Credentials run = credentials_of_this_run();
  RetryWaits waits;
  // The look comes before the folder lock, which is taken on the folder the
  // look finds: another run may replace the file in between (a file system
  // that works by path, as FUSE ones do, then loses the old one). Nothing was
  // written then, and the file is looked at again, within the deadline.
  ReplaceResult result;
  waits.retry([&] {
    result = replace_once(host_path, bytes, run, waits);
    return !replaced_by_another(result);
  });
  return result;
}

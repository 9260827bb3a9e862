// SPDX-License-Identifier: Apache-2.0
// One look at the file (its links followed as the kernel follows them), one
// decision (plan.h), one writer for the way it names (writers.h). Everything
// after the look acts on the folder's descriptor and the file's name there,
// so the path is walked once. Every wait counts against one deadline.
#include <cerrno>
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
      return rewrite_in_place(found, run.fsuid, bytes, waits);
    case Way::refused:
      break;
  }
  return {plan.error, Step::refuse,
          plan.refused_for_the_folder() ? found.folder_path : found.path()};
}

// The errors of a step after the look that a name changed since then can
// cause: gone, a link or a FIFO or a folder in the file's place, a file
// where none was.
bool could_come_of_a_swap(int error) {
  switch (error) {
    case ENOENT:
    case ESTALE:
    case ENOTDIR:
    case ELOOP:
    case EINVAL:
    case ENXIO:
    case EISDIR:
    case EEXIST:
      return true;
    default:
      return false;
  }
}

ReplaceResult replace_once(const std::string& host_path, std::string_view bytes,
                           const Credentials& run, RetryWaits& waits) {
  Found found;
  if (ReplaceResult result = find_file(host_path, run.fsuid, found); !result.ok()) {
    return result;
  }
  Look look;
  std::vector<Attribute> attributes;
  if (ReplaceResult result = look_at(found, run, waits, look, attributes); !result.ok()) {
    return result;
  }
  const Plan plan = plan_replacement(look, protections_for(found.folder_status));
  // Only a new file beside is given what the old one has.
  const Identity identity =
      plan.how == Way::beside ? identity_of(found, look, std::move(attributes)) : Identity{};
  ReplaceResult result = write_the_way(plan, found, run, identity, bytes, waits);
  if (result.outcome == Outcome::another_way) {
    result = write_the_way(plan_after_refusal(look), found, run, identity, bytes, waits);
  }
  // A failure before anything was written that another program's change of
  // the name can explain stands only where the name still names what the
  // look found; else the file is looked at again.
  if (result.outcome == Outcome::as_it_was && result.step != Step::look &&
      result.step != Step::refuse && could_come_of_a_swap(result.error) &&
      !still_found(found, run.fsuid)) {
    return {result.error, Step::look, found.path(), Outcome::replaced_meanwhile};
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
    return result.outcome != Outcome::replaced_meanwhile;
  });
  return result;
}

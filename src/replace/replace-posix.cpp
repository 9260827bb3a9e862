// SPDX-License-Identifier: Apache-2.0
// One look at the file (its links followed as the kernel follows them), one
// decision (plan.h), one writer for the way it names (writers.h). Everything
// after the look acts on the folder's descriptor and the file's name there,
// so the path is walked once. Every wait counts against one deadline.
#include <sys/stat.h>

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

ReplaceResult replaced_meanwhile_at(const Found& found) {
  return {EAGAIN, Step::look, found.path(), Outcome::replaced_meanwhile};
}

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
      return {plan.error, Step::refuse,
              plan.refused_for_the_folder() ? found.folder_path : found.path()};
    case Way::look_again:
      break;
  }
  return replaced_meanwhile_at(found);
}

bool replaced_by_another(const ReplaceResult& result) {
  return result.outcome == Outcome::replaced_meanwhile;
}

// The errors of a step after the look that a name changed since then can
// cause: gone, a link or a FIFO or a folder in the file's place.
bool possible_swap(const ReplaceResult& result) {
  switch (result.error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case EINVAL:
    case ENXIO:
    case EISDIR:
      return result.step != Step::look && result.step != Step::refuse;
    default:
      return false;
  }
}

// Whether a new look finds what the first one found at the name: the same
// file, or in the same folder no file.
bool found_again(const std::string& host_path, const Found& found, const Credentials& run) {
  Found again;
  if (!find_file(host_path, run.fsuid, again).ok() || again.file.valid() != found.file.valid()) {
    return false;
  }
  const struct stat& was = found.file.valid() ? found.status : found.folder_status;
  const struct stat& is = again.file.valid() ? again.status : again.folder_status;
  return is.st_dev == was.st_dev && is.st_ino == was.st_ino && again.name == found.name;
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
      plan.how == Way::beside ? identity_of(found, look, std::move(attributes)) : Identity{};
  ReplaceResult result = write_the_way(plan, found, run, identity, bytes, waits);
  // Only trying tells that a new file refuses what it must be given.
  if (plan.how == Way::beside && result.step == Step::give) {
    result = write_the_way(plan_after_refusal(look), found, run, identity, bytes, waits);
  }
  // A failure that another program's swap of the name can explain stands
  // only where the name still names what the look found; else the file is
  // looked at again, within the deadline.
  if (possible_swap(result) && !found_again(host_path, found, run)) {
    return replaced_meanwhile_at(found);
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

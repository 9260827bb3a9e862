// SPDX-License-Identifier: Apache-2.0
// One look at the file (a link on its path followed to the file it names),
// one decision (plan.h), then the new file written beside the file the plan
// names and swapped into its place the way the plan says (swap.h). Every
// wait counts against one deadline.
#include <windows.h>

#include "replace/bounded_wait.h"
#include "replace/replace.h"
#include "replace/temporary_name.h"
#include "replace/windows/folder_lock.h"
#include "replace/windows/leftovers.h"
#include "replace/windows/look.h"
#include "replace/windows/new_file.h"
#include "replace/windows/plan.h"
#include "replace/windows/random_names.h"
#include "replace/windows/swap.h"
#include "wide_text.h"

namespace {

// Way::replace and Way::move_in: the new file beside the plan's target, then
// the swap, which goes on the other way where a try tells it to.
ReplaceResult write_beside(const Plan& plan, const std::string& host_path, std::string_view bytes,
                           RetryWaits& waits) {
  const std::size_t slash = plan.target.rfind('\\');
  const std::string_view folder = std::string_view(plan.target).substr(0, slash + 1);
  const std::string_view name = std::string_view(plan.target).substr(slash + 1);
  const std::wstring target = widen(plan.target);
  SwapCalls& calls = system_swap_calls();
  const FolderLock lock(widen(folder), waits);
  // The new file and the old one pass through fixed names beside the file
  // under the lock, where the next run finds them if this one is killed.
  const bool fixed =
      lock.held() && clear_leftovers(calls, claimed_by_a_live_run, target, folder, name);
  RandomNameClaim claim;
  MadeFile made = make_new_file(folder, name, fixed, plan.new_attributes, claim);
  if (made.error != 0) {
    return {static_cast<int>(made.error), Step::make, made.name};
  }
  const SwapNames names{
      target, widen(made.name),
      fixed ? widen(fixed_backup_name(folder, name)) : widen(backup_name_of(made.name))};
  if (const DWORD error = write_new_file(made.file, bytes); error != 0) {
    made.file.close();
    calls.remove(names.replacement);
    return {static_cast<int>(error), Step::write, plan.target};
  }
  const SwapResult swapped = swap_into_place(calls, names, plan.how, waits);
  if (swapped.outcome == Outcome::replaced_meanwhile) {
    return {static_cast<int>(swapped.error), Step::look, host_path, swapped.outcome};
  }
  if (swapped.error != 0) {
    return {static_cast<int>(swapped.error), Step::rename, made.name};
  }
  return {};
}

}  // namespace

ReplaceResult replace_file(const std::string& host_path, std::string_view bytes) {
  RetryWaits waits;
  const Plan plan = plan_replacement(look_at(host_path));
  switch (plan.how) {
    case Way::replace:
    case Way::move_in:
      return write_beside(plan, host_path, bytes, waits);
    case Way::refused:
      break;
  }
  return plan.refusal;
}

// SPDX-License-Identifier: Apache-2.0
// A random name is a live run's while its claim stands, also another user's
// run's, whose claim this run may not make again.

#include "replace/windows/random_names.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

const std::wstring path = L"C:\\claims\\.D_KLA1.submit.0badf00d";
const wchar_t* const claim_name = L"Global\\jobrunner-name-C:/CLAIMS/.D_KLA1.SUBMIT.0BADF00D";

// A claim with an access list that lets no one in, as another user's is to
// this run (and one Wine, where every process is one user, also refuses to
// make again).
HANDLE others_claim() {
  static SECURITY_DESCRIPTOR denied{};
  static ACL no_one{};
  InitializeSecurityDescriptor(&denied, SECURITY_DESCRIPTOR_REVISION);
  InitializeAcl(&no_one, sizeof no_one, ACL_REVISION);
  SetSecurityDescriptorDacl(&denied, TRUE, &no_one, FALSE);
  SECURITY_ATTRIBUTES others{sizeof others, &denied, FALSE};
  return CreateMutexW(&others, FALSE, claim_name);
}

TEST(RandomNameClaim, ANameIsTakenWhileALiveRunsClaimStands) {
  EXPECT_FALSE(claimed_by_a_live_run(path)) << "no run claims it";
  {
    RandomNameClaim mine;
    ASSERT_EQ(mine.claim(path), 0UL);
    EXPECT_TRUE(claimed_by_a_live_run(path)) << "this run's own claim";
    RandomNameClaim another_run;
    EXPECT_EQ(another_run.claim(path), static_cast<unsigned long>(ERROR_FILE_EXISTS));
    // Claiming another name gives up the first.
    ASSERT_EQ(mine.claim(path + L"0"), 0UL);
    EXPECT_FALSE(claimed_by_a_live_run(path)) << "a claim given up";
    EXPECT_TRUE(claimed_by_a_live_run(path + L"0"));
  }
  EXPECT_FALSE(claimed_by_a_live_run(path + L"0")) << "the claim of a run that ended";
}

TEST(RandomNameClaim, AnotherUsersClaimCountsAsALiveRuns) {
  const HANDLE claim = others_claim();
  ASSERT_NE(claim, nullptr);
  EXPECT_TRUE(claimed_by_a_live_run(path));
  RandomNameClaim mine;
  EXPECT_EQ(mine.claim(path), static_cast<unsigned long>(ERROR_FILE_EXISTS))
      << "taken, so that another random name is tried";
  CloseHandle(claim);
  EXPECT_FALSE(claimed_by_a_live_run(path));
}

}  // namespace

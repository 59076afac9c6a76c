// The process's access token: privilege numbers, and enabling the shutdown
// privilege as a program that restarts Windows does.
#include <string>

#include "platform/error.h"
#include "platform/system_info.h"
#include "platform/token.h"
#include "tests/conformance/other_programs.h"
#include "tests/conformance/support.h"

namespace {

using conformance::OtherProgramsTest;
using namespace platform;

class TokenTest : public OtherProgramsTest {};

TEST_F(TokenTest, PrivilegeNamesHaveTheSystemsNumbers) {
  const struct {
    const char* name;
    Dword number;
  } cases[] = {
      {"SeShutdownPrivilege", 19},
      {"SeDebugPrivilege", 20},
      {"SeChangeNotifyPrivilege", 23},
      {"SeBackupPrivilege", 17},
      {"seshutdownprivilege", 19},
  };
  for (const auto& c : cases) {
    Luid luid{99, 99};
    EXPECT_TRUE(LookupPrivilegeValueA(nullptr, c.name, &luid)) << c.name;
    EXPECT_EQ(luid, (Luid{c.number, 0})) << c.name;
  }
  Luid luid;
  EXPECT_FALSE(LookupPrivilegeValueA(nullptr, "SeNoSuchPrivilege", &luid));
  EXPECT_EQ(GetLastError(), err::kNoSuchPrivilege);
}

// Sets the shutdown privilege on or off; returns the earlier state that the
// call reports.
TokenPrivileges SetShutdown(const TokenHandle& token, bool enable) {
  Luid luid;
  EXPECT_TRUE(LookupPrivilegeValueA(nullptr, kSeShutdownName, &luid));
  TokenPrivileges change;
  change.privilegeCount = 1;
  change.privileges[0] = {luid, enable ? kSePrivilegeEnabled : 0};
  TokenPrivileges previous;
  previous.privilegeCount = 77;
  Dword length = 0;
  SetLastError(12345);
  EXPECT_TRUE(AdjustTokenPrivileges(token, false, &change, sizeof previous, &previous, &length));
  EXPECT_EQ(GetLastError(), err::kSuccess);
  return previous;
}

TEST_F(TokenTest, ShutdownPrivilegeIsEnabledAndDisabled) {
  TokenHandle token;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), kTokenAdjustPrivileges | kTokenQuery, &token));
  // The earlier state is reported for the listed privilege, also when the
  // call does not change it.
  const TokenPrivileges first = SetShutdown(token, true);
  ASSERT_EQ(first.privilegeCount, 1u);
  const bool wasEnabled = (first.privileges[0].attributes & kSePrivilegeEnabled) != 0;

  const TokenPrivileges again = SetShutdown(token, true);
  ASSERT_EQ(again.privilegeCount, 1u);
  EXPECT_EQ(again.privileges[0].luid, (Luid{19, 0}));
  EXPECT_EQ(again.privileges[0].attributes & kSePrivilegeEnabled, kSePrivilegeEnabled);
  SetShutdown(token, false);
  const TokenPrivileges disabled = SetShutdown(token, false);
  ASSERT_EQ(disabled.privilegeCount, 1u);
  EXPECT_EQ(disabled.privileges[0].attributes & kSePrivilegeEnabled, 0u);
  if (wasEnabled) SetShutdown(token, true);  // leave the token as it was
}

TEST_F(TokenTest, TokenOpenedOnlyToQueryCannotBeAdjusted) {
  TokenHandle token;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), kTokenQuery, &token));
  Luid luid;
  ASSERT_TRUE(LookupPrivilegeValueA(nullptr, kSeShutdownName, &luid));
  TokenPrivileges change;
  change.privilegeCount = 1;
  change.privileges[0] = {luid, kSePrivilegeEnabled};
  EXPECT_FALSE(AdjustTokenPrivileges(token, false, &change, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), err::kAccessDenied);
}

}  // namespace

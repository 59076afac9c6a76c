// Restarting Windows: with the shutdown privilege enabled, ExitWindowsEx
// asks for a restart, and the restart runs each RunOnce value once and
// removes it. This ends the session, so under Wine it runs only in a prefix
// of its own (see RestartAllowed).
#include <string>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/restart.h"
#include "platform/system_info.h"
#include "platform/token.h"
#include "tests/conformance/registry_scratch.h"
#include "tests/conformance/other_programs.h"
#include "tests/conformance/support.h"

namespace {

using conformance::OtherProgramsTest;
using conformance::WaitFor;
using namespace platform;

constexpr const char* kRunOnceKey = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
constexpr const char* kValueName = "VariridaUpdTestRunOnce";

class RestartTest : public OtherProgramsTest {};

bool RunOnceValueExists() {
  KeyHandle key;
  Dword size = 0;
  return RegOpenKeyExA(kHkeyLocalMachine, kRunOnceKey, 0, kKeyRead, &key) == err::kSuccess &&
         RegQueryValueExA(key.Get(), kValueName, nullptr, nullptr, &size) == err::kSuccess;
}

bool Registered() {
  KeyHandle key;
  return RegOpenKeyExA(kHkeyLocalMachine, conformance::kSelfRegistrationKey, 0, kKeyRead, &key) ==
         err::kSuccess;
}

TEST_F(RestartTest, RestartRunsEachRunOnceValueOnceAndRemovesIt) {
  if (!conformance::RestartAllowed()) GTEST_SKIP() << "restarting is allowed only in a prefix of its own";
  // The value registers the self-registering fixture through the system's
  // registration program: what the restart ran shows in the registry.
  const std::string library = Scratch() + "server.dll";
  Track(library);
  ASSERT_TRUE(conformance::InstallFixture(conformance::Fixture::SelfRegistering, library));
  conformance::DeleteKeyTree(kHkeyLocalMachine, conformance::kSelfRegistrationKey);
  char system[kMaxPath] = {};
  ASSERT_GT(GetSystemDirectoryA(system, sizeof system), 0u);
  const std::string command =
      "\"" + std::string(system) + "\\regsvr32.exe\" /s \"" + library + "\"";
  {
    KeyHandle key;
    ASSERT_EQ(RegCreateKeyExA(kHkeyLocalMachine, kRunOnceKey, kRegOptionNonVolatile, kKeyAllAccess,
                              &key, nullptr),
              err::kSuccess);
    ASSERT_EQ(RegSetValueExA(key.Get(), kValueName, kRegSz, command.c_str(),
                             static_cast<Dword>(command.size() + 1)),
              err::kSuccess);
  }

  TokenHandle token;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), kTokenAdjustPrivileges | kTokenQuery, &token));
  Luid luid;
  ASSERT_TRUE(LookupPrivilegeValueA(nullptr, kSeShutdownName, &luid));
  TokenPrivileges enable;
  enable.privilegeCount = 1;
  enable.privileges[0] = {luid, kSePrivilegeEnabled};
  ASSERT_TRUE(AdjustTokenPrivileges(token, false, &enable, 0, nullptr, nullptr));

  EXPECT_TRUE(ExitWindowsEx(ewx::kReboot, 0));
  conformance::CompleteRestart();
  EXPECT_TRUE(WaitFor([] { return !RunOnceValueExists(); }, 300));
  EXPECT_TRUE(WaitFor(Registered, 300)) << "the value's program ran";
  conformance::DeleteKeyTree(kHkeyLocalMachine, conformance::kSelfRegistrationKey);
}

}  // namespace

// Restarting Windows: with the shutdown privilege enabled, ExitWindowsEx
// asks for a restart, and the restart runs each RunOnce value once and
// removes it. This ends the session, so under Wine it runs only in a prefix
// of its own (see RestartAllowed).
#include <string>

#include "package/program_strings.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/restart.h"
#include "platform/system_info.h"
#include "platform/token.h"
#include "platform/ui.h"
#include "system/filter_merit_table.h"
#include "system/registration.h"
#include "system/restart_offer.h"
#include "tests/conformance/registry_scratch.h"
#include "tests/conformance/other_programs.h"
#include "tests/conformance/support.h"

namespace {

using conformance::OtherProgramsTest;
using conformance::WaitFor;
using namespace platform;

// Values under this HKLM key are run at the next start and then removed. The tests watch for both
// effects.
constexpr const char* kRunOnceKey = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
// A value name owned by the tests, so the checks and the cleanup touch no other RunOnce entry.
constexpr const char* kValueName = "VariridaUpdTestRunOnce";

class RestartTest : public OtherProgramsTest {};

// True while the test's RunOnce value is still present. Passing no data buffer makes the query
// only ask whether the value exists.
bool RunOnceValueExists() {
  KeyHandle key;
  Dword size = 0;
  return RegOpenKeyExA(kHkeyLocalMachine, kRunOnceKey, 0, kKeyRead, &key) == err::kSuccess &&
         RegQueryValueExA(key.Get(), kValueName, nullptr, nullptr, &size) == err::kSuccess;
}

// True when the fixture's self-registration key exists. That key is the visible trace that the
// registration program ran the library's registration.
bool Registered() {
  KeyHandle key;
  return RegOpenKeyExA(kHkeyLocalMachine, conformance::kSelfRegistrationKey, 0, kKeyRead, &key) ==
         err::kSuccess;
}

// Puts a RunOnce value that registers the self-registering fixture through
// the system's registration program, so that what a restart ran shows in the
// registry; the fixture's registration is cleared first.
void RegisterAtNextStart(const std::string& library) {
  ASSERT_TRUE(conformance::InstallFixture(conformance::Fixture::SelfRegistering, library));
  // The fixture's key is deleted right after installing it, so a key seen later can only come from
  // the RunOnce command.
  conformance::DeleteKeyTree(kHkeyLocalMachine, conformance::kSelfRegistrationKey);
  char system[kMaxPath] = {};
  ASSERT_GT(GetSystemDirectoryA(system, sizeof system), 0u);
  // Both paths are quoted so that paths with spaces stay single arguments, and /s keeps the
  // registration program from showing its result box.
  const std::string command =
      "\"" + std::string(system) + "\\regsvr32.exe\" /s \"" + library + "\"";
  KeyHandle key;
  ASSERT_EQ(RegCreateKeyExA(kHkeyLocalMachine, kRunOnceKey, kRegOptionNonVolatile, kKeyAllAccess,
                            &key, nullptr),
            err::kSuccess);
  // The size counts the terminating zero, because REG_SZ data is stored with it.
  ASSERT_EQ(RegSetValueExA(key.Get(), kValueName, kRegSz, command.c_str(),
                           static_cast<Dword>(command.size() + 1)),
            err::kSuccess);
}

TEST_F(RestartTest, RestartRunsEachRunOnceValueOnceAndRemovesIt) {
  if (!conformance::RestartAllowed()) GTEST_SKIP() << "restarting is allowed only in a prefix of its own";
  const std::string library = Scratch() + "server.dll";
  Track(library);
  RegisterAtNextStart(library);
  // An ASSERT failure inside a helper only returns from that helper, so the test has to stop here
  // itself when setup failed.
  if (HasFatalFailure()) return;

  // ExitWindowsEx refuses to restart unless the shutdown privilege is enabled in the process
  // token, so that privilege is enabled first.
  TokenHandle token;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), kTokenAdjustPrivileges | kTokenQuery, &token));
  Luid luid;
  ASSERT_TRUE(LookupPrivilegeValueA(nullptr, kSeShutdownName, &luid));
  TokenPrivileges enable;
  enable.privilegeCount = 1;
  enable.privileges[0] = {luid, kSePrivilegeEnabled};
  ASSERT_TRUE(AdjustTokenPrivileges(token, false, &enable, 0, nullptr, nullptr));

  // This call only asks for the restart. CompleteRestart then lets it finish on the backend before
  // the RunOnce effects are awaited.
  EXPECT_TRUE(ExitWindowsEx(ewx::kReboot, 0));
  conformance::CompleteRestart();
  // Removal of the value and appearance of the key are checked separately, because removal alone
  // would not show that the command ran.
  EXPECT_TRUE(WaitFor([] { return !RunOnceValueExists(); }, 300));
  EXPECT_TRUE(WaitFor(Registered, 300)) << "the value's program ran";
  conformance::DeleteKeyTree(kHkeyLocalMachine, conformance::kSelfRegistrationKey);
}

// The updater's restart offer: the filter merits written, question 107, and
// on Yes a restart that really happens (the RunOnce value runs).
TEST_F(RestartTest, OfferRestartRestartsOnlyOnYes) {
  if (!conformance::RestartAllowed()) GTEST_SKIP() << "restarting is allowed only in a prefix of its own";
  // Key of the first filter in merit group D. Its FilterData value is seeded so that the rewrite
  // done by OfferRestart can be seen.
  const std::string filterKey = sys::FilterInstanceKey(sys::kMeritGroupD[0].clsid);
  {
    // Sixty bytes of 0x11, with the four bytes at offset 4 set to a known starting value. Only
    // those four bytes are checked later.
    std::string data(60, '\x11');
    data.replace(4, 4, std::string("\x00\x00\x60\x00", 4));
    KeyHandle key;
    ASSERT_EQ(RegCreateKeyExA(kHkeyLocalMachine, filterKey.c_str(), kRegOptionNonVolatile, kKeyAllAccess,
                              &key, nullptr),
              err::kSuccess);
    ASSERT_EQ(RegSetValueExA(key.Get(), sys::kFilterDataValue, kRegBinary, data.data(), 60), err::kSuccess);
  }
  const std::string library = Scratch() + "server.dll";
  Track(library);
  RegisterAtNextStart(library);
  if (HasFatalFailure()) return;

  {
    conformance::MessageBoxAnswers answers({kIdNo});
    // On No, OfferRestart returns false after exactly one question box, whose text is program
    // string 107 and whose caption is string 103.
    EXPECT_FALSE(sys::OfferRestart(nullptr));
    const auto boxes = answers.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, package::ProgramString(107));
    EXPECT_EQ(boxes[0].caption, package::ProgramString(103));
  }
  {
    // The merit bytes are read back after the No answer: they have been rewritten even though the
    // restart was declined.
    KeyHandle key;
    ASSERT_EQ(RegOpenKeyExA(kHkeyLocalMachine, filterKey.c_str(), 0, kKeyRead, &key), err::kSuccess);
    char data[60] = {};
    Dword size = sizeof data;
    ASSERT_EQ(RegQueryValueExA(key.Get(), sys::kFilterDataValue, nullptr, data, &size), err::kSuccess);
    EXPECT_EQ(std::string(data + 4, 4), std::string("\xFF\xFF\x5F\x00", 4)) << "one below normal merit";
  }
  // WaitFor returning false means the RunOnce value stayed for the whole short wait, so answering
  // No did not restart.
  EXPECT_FALSE(WaitFor([] { return !RunOnceValueExists(); }, 10)) << "No restarts nothing";

  {
    conformance::MessageBoxAnswers answers({kIdYes});
    // On Yes, OfferRestart returns true after one box. The restart it requested is then completed
    // and must run the RunOnce command, just as in the plain restart test.
    EXPECT_TRUE(sys::OfferRestart(nullptr));
    EXPECT_EQ(answers.Boxes().size(), 1u);
  }
  conformance::CompleteRestart();
  EXPECT_TRUE(WaitFor([] { return !RunOnceValueExists(); }, 300));
  EXPECT_TRUE(WaitFor(Registered, 300)) << "the restart ran the value's program";
  conformance::DeleteKeyTree(kHkeyLocalMachine, conformance::kSelfRegistrationKey);
  // Both the registration key and the seeded filter key are removed, so later tests start from the
  // same registry.
  conformance::DeleteKeyTree(kHkeyLocalMachine, filterKey.c_str());
}

}  // namespace

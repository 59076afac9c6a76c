// The end of a run on the simulated machine: the updater's automatic-start
// value goes, other values stay; the shutdown privilege is enabled.
#include "system/restart_offer.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/sim/registry.h"
#include "platform/token.h"
#include "tests/support/sim_fixture.h"

namespace {

namespace sim = platform::sim;
using sim::RootKey;

constexpr const char* kRun = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

class RestartOffer : public testsupport::SimMachineTest {
 protected:
  void Value(const std::string& name, const std::string& command) {
    machine.registry.CreateKey(RootKey::kLocalMachine, kRun)->SetValue(name, sim::kRegSz, command + '\0');
  }
  const sim::RegKey* Run() const { return machine.registry.FindKey(RootKey::kLocalMachine, kRun); }
};

TEST_F(RestartOffer, AutoRunEntryGoesAndOtherValuesStay) {
  Value("NvLantern", "\"C:\\Nv\\NvLantern.exe\" /tray");
  Value("qlxupdater", "\"C:\\VariridaUpdate.exe\" /r");
  EXPECT_TRUE(sys::ClearAutoRunEntry());
  ASSERT_NE(Run(), nullptr);
  EXPECT_EQ(Run()->FindValue("qlxupdater"), nullptr);
  ASSERT_NE(Run()->FindValue("NvLantern"), nullptr);
  EXPECT_EQ(Run()->values().size(), 1u);

  // Without the value nothing changes and the answer is still true.
  const sim::RegKey before = *Run();
  EXPECT_TRUE(sys::ClearAutoRunEntry());
  EXPECT_EQ(*Run(), before);
  EXPECT_EQ(machine.openKeys.Count(), 0u);
}

TEST_F(RestartOffer, AutoRunKeyIsMadeWhenMissingAndRefusedWithoutRights) {
  ASSERT_EQ(Run(), nullptr);
  EXPECT_TRUE(sys::ClearAutoRunEntry());
  EXPECT_NE(Run(), nullptr) << "opened or created";

  machine.registry.DeleteKey(RootKey::kLocalMachine, kRun);
  Value("qlxupdater", "\"C:\\VariridaUpdate.exe\" /r");
  machine.registryPermissions.DenyWrite(RootKey::kLocalMachine, "SOFTWARE");
  EXPECT_FALSE(sys::ClearAutoRunEntry());
  EXPECT_NE(Run()->FindValue("qlxupdater"), nullptr);
  EXPECT_EQ(machine.openKeys.Count(), 0u);
}

TEST_F(RestartOffer, ShutdownPrivilegeIsEnabledWhenHeld) {
  ASSERT_FALSE(machine.token.IsEnabled(platform::kSeShutdownName));
  sys::AcquireShutdownPrivilege(platform::kSeShutdownName);
  EXPECT_TRUE(machine.token.IsEnabled(platform::kSeShutdownName));
  EXPECT_TRUE(machine.token.handles.empty()) << "the token is closed";

  machine.token.Revoke(platform::kSeShutdownName);
  sys::AcquireShutdownPrivilege(platform::kSeShutdownName);  // nothing to report
  EXPECT_FALSE(machine.token.IsEnabled(platform::kSeShutdownName));
  sys::AcquireShutdownPrivilege("SeNoSuchPrivilege");
  EXPECT_TRUE(machine.token.handles.empty());
}

}  // namespace

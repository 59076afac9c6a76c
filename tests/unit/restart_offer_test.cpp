// The end of a run on the simulated machine: the updater's automatic-start
// value goes, other values stay; the shutdown privilege is enabled.
#include "system/restart_offer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/program_strings.h"
#include "platform/restart.h"
#include "platform/sim/registry.h"
#include "platform/token.h"
#include "platform/ui.h"
#include "system/filter_merit_table.h"
#include "system/registration.h"
#include "tests/support/sim_fixture.h"

namespace {

namespace sim = platform::sim;
using sim::RootKey;

// Run key under HKEY_LOCAL_MACHINE where automatic-start values live.
constexpr const char* kRun = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

class RestartOffer : public testsupport::SimMachineTest {
 protected:
  void Value(const std::string& name, const std::string& command) {
    // Creates the Run key if needed and stores a REG_SZ with its terminating zero.
    machine.registry.CreateKey(RootKey::kLocalMachine, kRun)->SetValue(name, sim::kRegSz, command + '\0');
  }
  // Null while the Run key does not exist.
  const sim::RegKey* Run() const { return machine.registry.FindKey(RootKey::kLocalMachine, kRun); }
};

TEST_F(RestartOffer, AutoRunEntryGoesAndOtherValuesStay) {
  Value("NvLantern", "\"C:\\Nv\\NvLantern.exe\" /tray");
  // qlxupdater is the value ClearAutoRunEntry removes. The other value must survive.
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
  // Starting with no Run key, the call creates it and still reports success.
  EXPECT_TRUE(sys::ClearAutoRunEntry());
  EXPECT_NE(Run(), nullptr) << "opened or created";

  machine.registry.DeleteKey(RootKey::kLocalMachine, kRun);
  Value("qlxupdater", "\"C:\\VariridaUpdate.exe\" /r");
  // The value is written before write access under SOFTWARE is denied. The call then fails and the
  // value stays.
  machine.registryPermissions.DenyWrite(RootKey::kLocalMachine, "SOFTWARE");
  EXPECT_FALSE(sys::ClearAutoRunEntry());
  EXPECT_NE(Run()->FindValue("qlxupdater"), nullptr);
  EXPECT_EQ(machine.openKeys.Count(), 0u);
}

TEST_F(RestartOffer, ShutdownPrivilegeIsEnabledWhenHeld) {
  // The fixture's token holds the privilege but not enabled, so enabling is what the test
  // observes.
  ASSERT_FALSE(machine.token.IsEnabled(platform::kSeShutdownName));
  sys::AcquireShutdownPrivilege(platform::kSeShutdownName);
  EXPECT_TRUE(machine.token.IsEnabled(platform::kSeShutdownName));
  EXPECT_TRUE(machine.token.handles.empty()) << "the token is closed";

  machine.token.Revoke(platform::kSeShutdownName);
  // Once the privilege is revoked, enabling it fails without any message. An unknown privilege
  // name likewise changes nothing and still leaves no token handle open.
  sys::AcquireShutdownPrivilege(platform::kSeShutdownName);  // nothing to report
  EXPECT_FALSE(machine.token.IsEnabled(platform::kSeShutdownName));
  sys::AcquireShutdownPrivilege("SeNoSuchPrivilege");
  EXPECT_TRUE(machine.token.handles.empty());
}

// The filter registrations of one instance of group A and the one of group
// D, each a 60-byte "FilterData" at normal merit.
class OfferRestartTest : public RestartOffer {
 protected:
  void SetUp() override {
    RestartOffer::SetUp();
    for (const char* clsid : {sys::kMeritGroupA[0].clsid, sys::kMeritGroupD[0].clsid}) {
      // 60 bytes of 0x11 with the 4-byte merit at offset 4 set to little-endian 0x00600000.
      std::string data(60, '\x11');
      data.replace(4, 4, std::string("\x00\x00\x60\x00", 4));
      machine.registry.CreateKey(RootKey::kLocalMachine, sys::FilterInstanceKey(clsid))
          ->SetValue(sys::kFilterDataValue, sim::kRegBinary, data);
    }
    machine.transcript.clear();
  }
  // The events that tell the story: merit writes (by group letter), the
  // question, the privilege and the restart request.
  std::vector<std::string> Story() const {
    std::vector<std::string> story;
    for (const auto& e : machine.transcript) {
      // A FilterData write counts as "A" when its key contains group A's first CLSID, otherwise as
      // "D".
      if (e.kind == sim::event::kRegistry && e.Get("value") == sys::kFilterDataValue)
        story.push_back(e.Get("key").find(sys::kMeritGroupA[0].clsid) != std::string::npos ? "A" : "D");
      else if (e.kind == sim::event::kMessage)
        story.push_back("message " + e.Get("id"));
      else if (e.kind == sim::event::kPrivilege)
        story.push_back(e.Get("privilege") + " " + e.Get("enabled"));
      else if (e.kind == sim::event::kRestart)
        story.push_back("restart " + e.Get("action"));
    }
    return story;
  }
  std::string Merit(const char* clsid) const {
    // The 4 merit bytes at offset 4 of the stored FilterData.
    return machine.registry.FindKey(RootKey::kLocalMachine, sys::FilterInstanceKey(clsid))
        ->FindValue(sys::kFilterDataValue)->data.substr(4, 4);
  }
};

TEST_F(OfferRestartTest, NoWritesTheMeritsTwiceAndRestartsNothing) {
  machine.windows.answersById[107] = {platform::kIdNo};
  EXPECT_FALSE(sys::OfferRestart(nullptr));
  // The merits are written before the question and again after No. The final values checked below
  // are little-endian 0x00200000 for group A and 0x005FFFFF for group D.
  EXPECT_EQ(Story(), (std::vector<std::string>{"A", "D", "message 107", "A", "D"}));
  ASSERT_EQ(machine.windows.messageBoxes.size(), 1u);
  EXPECT_EQ(machine.windows.messageBoxes[0].style, platform::mb::kYesNo | platform::mb::kIconQuestion);
  EXPECT_EQ(machine.windows.messageBoxes[0].caption, package::ProgramString(103));
  EXPECT_FALSE(machine.restartRequest);
  EXPECT_FALSE(machine.token.IsEnabled(platform::kSeShutdownName));
  EXPECT_EQ(Merit(sys::kMeritGroupA[0].clsid), std::string("\x00\x00\x20\x00", 4));
  EXPECT_EQ(Merit(sys::kMeritGroupD[0].clsid), std::string("\xFF\xFF\x5F\x00", 4));
}

TEST_F(OfferRestartTest, YesWritesTheMeritsThreeTimesAroundThePrivilegeAndTheRestart) {
  machine.windows.answersById[107] = {platform::kIdYes};
  EXPECT_TRUE(sys::OfferRestart(nullptr));
  // After Yes the privilege is enabled and the restart requested between the second and third
  // merit writes.
  EXPECT_EQ(Story(), (std::vector<std::string>{"A", "D", "message 107", "A", "D",
                                               "SeShutdownPrivilege 1", "restart requested", "A", "D"}));
  ASSERT_TRUE(machine.restartRequest);
  // The request asks for a reboot with reason 0, and the token handle is closed afterwards.
  EXPECT_EQ(machine.restartRequest->flags, platform::ewx::kReboot);
  EXPECT_EQ(machine.restartRequest->reason, 0u);
  EXPECT_TRUE(machine.token.handles.empty());
}

TEST_F(OfferRestartTest, RefusedRestartStillCountsAsYes) {
  // The privilege is revoked so the restart request is refused. Yes is still returned, and no
  // request is recorded.
  machine.token.Revoke(platform::kSeShutdownName);
  machine.windows.answersById[107] = {platform::kIdYes};
  EXPECT_TRUE(sys::OfferRestart(nullptr)) << "the user chose Yes; the refusal is not reported";
  EXPECT_FALSE(machine.restartRequest);
}

}  // namespace

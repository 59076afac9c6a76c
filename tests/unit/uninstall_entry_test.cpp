// The product's uninstall entry after an update: only its display name and
// version change, and an entry that is not there is never made.
#include "system/uninstall_entry.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/sim/registry.h"
#include "install/product_location.h"
#include "package/program_strings.h"
#include "tests/support/sim_fixture.h"

namespace {

namespace sim = platform::sim;
using sim::RootKey;

class UninstallEntry : public testsupport::SimMachineTest {
 protected:
  void SetUp() override {
    SimMachineTest::SetUp();
    // SetUp asserts on the key path, so if it cannot be loaded the test body never runs with an
    // empty key_.
    ASSERT_TRUE(package::LoadKeyPath(install::kUninstallKeyString, &key_));
  }
  // This returns the live key, or nullptr when it is absent; the second test relies on the nullptr
  // case.
  sim::RegKey* Entry() { return machine.registry.FindKey(RootKey::kLocalMachine, key_); }
  sim::RegKey* MakeEntry() {
    sim::RegKey* k = machine.registry.CreateKey(RootKey::kLocalMachine, key_);
    // REG_SZ data here carries its terminating null byte, so each text gets an explicit '\0'
    // appended.
    k->SetValue("DisplayName", sim::kRegSz, std::string("Nv's Varirida 10.29") + '\0');
    k->SetValue("DisplayVersion", sim::kRegSz, std::string("10.29.000") + '\0');
    k->SetValue("UninstallString", sim::kRegSz, std::string("\"C:\\Nv\\NvUninst.exe\" /uninstall") + '\0');
    // The explicit length of 4 keeps the embedded zero bytes, giving a four-byte DWORD value.
    k->SetValue("VersionMinor", sim::kRegDword, std::string("\x1d\0\0\0", 4));
    return k;
  }
  std::string key_;
};

TEST_F(UninstallEntry, OnlyNameAndVersionChange) {
  // This takes a copy rather than a pointer, so the old values survive for comparison after the
  // key is rewritten.
  const sim::RegKey before = *MakeEntry();
  ASSERT_TRUE(sys::WriteUninstallEntry());
  const sim::RegKey& after = *Entry();
  // Equal counts mean no value was added or removed.
  ASSERT_EQ(after.values().size(), before.values().size());
  for (const sim::RegValue& v : after.values()) {
    if (v.name == "DisplayName")
      EXPECT_EQ(v, (sim::RegValue{"DisplayName", sim::kRegSz, std::string("Nv's Varirida 10.32 (Update)") + '\0'}));
    else if (v.name == "DisplayVersion")
      EXPECT_EQ(v, (sim::RegValue{"DisplayVersion", sim::kRegSz, std::string("10.32.000") + '\0'}));
    else
      EXPECT_EQ(v, *before.FindValue(v.name)) << v.name;
  }
  // A second run writes the same two texts again.
  const sim::RegKey once = after;
  // Running the write again must leave the key byte-for-byte the same as after the first run.
  ASSERT_TRUE(sys::WriteUninstallEntry());
  EXPECT_EQ(*Entry(), once);
  // No registry key handle may stay open after the writes.
  EXPECT_EQ(machine.openKeys.Count(), 0u);
}

TEST_F(UninstallEntry, MissingOrLockedEntryIsLeftAlone) {
  EXPECT_FALSE(sys::WriteUninstallEntry());
  EXPECT_FALSE(sys::SetUninstallDisplay("x", "y"));
  EXPECT_EQ(Entry(), nullptr) << "never created";

  const sim::RegKey before = *MakeEntry();
  // With writes under SOFTWARE denied, the write must fail and leave every value as it was.
  machine.registryPermissions.DenyWrite(RootKey::kLocalMachine, "SOFTWARE");
  EXPECT_FALSE(sys::WriteUninstallEntry()) << "no administrator rights";
  EXPECT_EQ(*Entry(), before);
  EXPECT_EQ(machine.openKeys.Count(), 0u);
}

TEST_F(UninstallEntry, OnlyTheGivenValuesAreWrittenAndLongTextsAreCut) {
  MakeEntry();
  // A null name leaves DisplayName untouched and only the version is written.
  ASSERT_TRUE(sys::SetUninstallDisplay(nullptr, "10.32.001"));
  EXPECT_EQ(Entry()->FindValue("DisplayName")->data, std::string("Nv's Varirida 10.29") + '\0');
  EXPECT_EQ(Entry()->FindValue("DisplayVersion")->data, std::string("10.32.001") + '\0');

  const std::string longName(300, 'N');
  ASSERT_TRUE(sys::SetUninstallDisplay(longName.c_str(), nullptr));
  // The 300-character name is cut to 269 characters, so with the appended null the data is 270
  // bytes.
  EXPECT_EQ(Entry()->FindValue("DisplayName")->data, std::string(269, 'N') + '\0');
  EXPECT_EQ(Entry()->FindValue("DisplayVersion")->data, std::string("10.32.001") + '\0');
}

}  // namespace

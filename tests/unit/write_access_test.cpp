// May the user change the installed product? The probe file in its folder
// and the two registry keys, on the simulated machine.
#include "system/write_access.h"

#include <gtest/gtest.h>

#include <string>

#include "package/program_strings.h"
#include "platform/sim/registry.h"
#include "install/product_location.h"
#include "tests/support/sim_fixture.h"

namespace {

namespace sim = platform::sim;
using sim::RootKey;

constexpr const char* kFolder = "C:\\Program Files\\Nv\\Varirida";

// The fixture loads the App Paths and uninstall key paths from the program's strings, so the tests
// create exactly the keys CheckFolderWritable reads.
class WriteAccess : public testsupport::SimMachineTest {
 protected:
  void SetUp() override {
    SimMachineTest::SetUp();
    ASSERT_TRUE(package::LoadKeyPath(install::kAppPathsKeyString, &appPaths_));
    ASSERT_TRUE(package::LoadKeyPath(install::kUninstallKeyString, &uninstall_));
  }
  std::string appPaths_, uninstall_;
};

TEST_F(WriteAccess, FolderAndOneOfTheTwoKeysMustBeWritable) {
  enum Key { Missing, ReadOnly, Writable };
  struct Case {
    const char* name;
    Key appPaths;
    Key uninstall;
    bool folderExists;
    bool writable;
  };
  // The result is true only when the folder named by the keys exists and at least one of the
  // present keys is writable; a read-only key with the other missing is not enough.
  const Case cases[] = {
      {"both writable", Writable, Writable, true, true},
      {"App Paths alone", Writable, ReadOnly, true, true},
      {"uninstall key alone", ReadOnly, Writable, true, true},
      {"no App Paths key, uninstall writable", Missing, Writable, true, true},
      {"neither key writable", ReadOnly, ReadOnly, true, false},
      {"App Paths read-only, no uninstall key", ReadOnly, Missing, true, false},
      {"folder gone", Writable, Writable, false, false},
      {"product not installed", Missing, Missing, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty registry with every write allowed, then adds only its own
    // keys and denials.
    machine.registry = sim::Registry();
    machine.registryPermissions.AllowAll();
    machine.files.MakeFolders(kFolder, machine.clock.NowFileTime());
    // When folderExists is false the keys name a folder that was never made.
    const std::string folder = c.folderExists ? kFolder : "C:\\Gone";
    // The uninstall key carries the folder when the App Paths key is missing.
    if (c.appPaths != Missing)
      machine.registry.CreateKey(RootKey::kLocalMachine, appPaths_)
          ->SetValue("Path", sim::kRegSz, folder + '\0');
    if (c.uninstall != Missing)
      machine.registry.CreateKey(RootKey::kLocalMachine, uninstall_)
          ->SetValue("InstallLocation", sim::kRegSz, folder + '\0');
    if (c.appPaths == ReadOnly) machine.registryPermissions.DenyWrite(RootKey::kLocalMachine, appPaths_);
    if (c.uninstall == ReadOnly) machine.registryPermissions.DenyWrite(RootKey::kLocalMachine, uninstall_);
    // The node snapshot and the cleared transcript isolate this case's files and events.
    const auto before = machine.files.Nodes();
    machine.transcript.clear();

    EXPECT_EQ(sys::CheckFolderWritable(), c.writable);
    EXPECT_EQ(machine.files.Nodes().size(), before.size()) << "the probe file is gone again";
    bool probed = false;
    for (const auto& e : machine.transcript) {
      if (e.kind == sim::event::kFile && e.Field("created")) {
        probed = true;
        // Every created file must be a probe inside the product folder whose name begins with tmp.
        EXPECT_EQ(e.Get("path").rfind(std::string(kFolder) + "\\tmp", 0), 0u) << e.Text();
      }
    }
    // A probe is tried only when some key names the folder and that folder exists; with both keys
    // read-only it is still created, the key check being separate.
    EXPECT_EQ(probed, c.folderExists && (c.appPaths != Missing || c.uninstall != Missing));
    // No registry key or file handle may be left open, whatever the outcome.
    EXPECT_EQ(machine.openKeys.Count(), 0u);
    EXPECT_EQ(machine.files.OpenHandleCount(false), 0u);
  }
}

TEST_F(WriteAccess, KeyForWriteNeedsFullAccess) {
  machine.registry.CreateKey(RootKey::kLocalMachine, "SOFTWARE\\A\\B");
  EXPECT_TRUE(sys::CanOpenKeyForWrite("SOFTWARE\\A\\B"));
  EXPECT_FALSE(sys::CanOpenKeyForWrite("SOFTWARE\\A\\C")) << "not created";
  EXPECT_EQ(machine.registry.FindKey(RootKey::kLocalMachine, "SOFTWARE\\A\\C"), nullptr);
  EXPECT_FALSE(sys::CanOpenKeyForWrite(nullptr));
  machine.registryPermissions.DenyWrite(RootKey::kLocalMachine, "SOFTWARE\\A");
  // A write denial on the parent SOFTWARE\A also blocks opening its subkey B for write.
  EXPECT_FALSE(sys::CanOpenKeyForWrite("SOFTWARE\\A\\B"));
  EXPECT_EQ(machine.openKeys.Count(), 0u);
}

}  // namespace

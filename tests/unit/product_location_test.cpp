// The installed-product location on the simulated machine: which of the two
// registry keys (named by the updater's string table) gives the folder, that
// they are only read and every key is closed, that nothing is cached, and the
// free space of the folder's volume.
#include "install/product_location.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/resources.h"
#include "tests/support/sim_fixture.h"

namespace {

using platform::sim::RootKey;

// Expected literal App Paths key. The first test checks that the updater's string table yields
// exactly this text.
constexpr const char* kAppPathsKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\ZIRAZI9.EXE";

class ProductLocation : public testsupport::SimMachineTest {
 protected:
  // Loads the uninstall key's name from the updater's own string table. The fixture stops if the
  // string is missing, since every test writes under that key.
  void SetUp() override {
    SimMachineTest::SetUp();
    char buffer[512] = {};
    ASSERT_GT(platform::LoadStringA(platform::GetModuleHandleA(nullptr), install::kUninstallKeyString, buffer,
                                    sizeof buffer),
              0);
    uninstallKey_ = buffer;
  }

  // Stores a string value with its zero.
  void PutString(const std::string& key, const char* name, const std::string& text) {
    // Creates the key if needed and appends the terminating zero, as a REG_SZ value is normally
    // stored.
    machine.registry.CreateKey(RootKey::kLocalMachine, key)
        ->SetValue(name, platform::sim::kRegSz, text + std::string(1, '\0'));
  }

  std::string uninstallKey_;
};

TEST_F(ProductLocation, AppPathsKeyFromTheStringTableIsTheOneRead) {
  char buffer[512] = {};
  platform::LoadStringA(platform::GetModuleHandleA(nullptr), install::kAppPathsKeyString, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, kAppPathsKey);
  EXPECT_NE(uninstallKey_.find("CurrentVersion\\Uninstall\\{"), std::string::npos) << uninstallKey_;
}

TEST_F(ProductLocation, FindInstallFolderFallsBackOnlyWhenAppPathsCannotBeRead) {
  struct Case {
    const char* name;
    bool appPathsKey;
    std::optional<std::string> path;             // "Path" of the App Paths key
    std::optional<std::string> installLocation;  // of the uninstall key
    bool ok;
    std::string folder;
  };
  const std::string tooLong(260, 'x');  // no zero fits in the buffer after it
  // The cases show the rules. A readable App Paths "Path" value wins even when empty.
  // InstallLocation is used only when the key or value is missing or the value has no zero within
  // the buffer. A trailing backslash is added to non-empty folders lacking one.
  const Case cases[] = {
      {"App Paths wins", true, "C:\\Prog", "D:\\Other", true, "C:\\Prog\\"},
      {"empty Path is an answer", true, "", "D:\\Other", true, ""},
      {"no App Paths key", false, std::nullopt, "D:\\Other\\", true, "D:\\Other\\"},
      {"no Path value", true, std::nullopt, "D:\\Other", true, "D:\\Other\\"},
      {"Path too long", true, tooLong, "D:\\Other", true, "D:\\Other\\"},
      {"empty InstallLocation", false, std::nullopt, "", true, ""},
      {"neither", false, std::nullopt, std::nullopt, false, ""},
      {"uninstall key without value", true, std::nullopt, std::nullopt, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh registry per case keeps one case's keys and values from leaking into the next.
    machine.registry = platform::sim::Registry();
    if (c.appPathsKey) machine.registry.CreateKey(RootKey::kLocalMachine, kAppPathsKey);
    if (c.path) {
      machine.registry.FindKey(RootKey::kLocalMachine, kAppPathsKey)
          ->SetValue("Path", platform::sim::kRegSz, *c.path == tooLong ? *c.path : *c.path + '\0');
    }
    // The uninstall key exists in every case. Only its InstallLocation varies, so the last case
    // tests a present key with an absent value.
    machine.registry.CreateKey(RootKey::kLocalMachine, uninstallKey_);
    if (c.installLocation) PutString(uninstallKey_, "InstallLocation", *c.installLocation);

    // Preloaded with "stale" to show the output is always overwritten. On failure it becomes
    // empty.
    std::string folder = "stale";
    EXPECT_EQ(install::FindInstallFolder(&folder), c.ok);
    EXPECT_EQ(folder, c.folder);
    // Every case, including the failing ones, must close every key it opened.
    EXPECT_EQ(machine.openKeys.Count(), 0u);
  }
}

TEST_F(ProductLocation, ReadsWhereTheUserMayNotWrite) {
  PutString(kAppPathsKey, "Path", "C:\\Program Files\\Nv\\Varirida");
  // Denying writes on all of HKEY_LOCAL_MACHINE shows the lookup opens its keys for reading only.
  machine.registryPermissions.DenyWrite(RootKey::kLocalMachine, "");
  std::string folder;
  EXPECT_TRUE(install::FindInstallFolder(&folder));
  EXPECT_EQ(folder, "C:\\Program Files\\Nv\\Varirida\\");
  EXPECT_EQ(machine.openKeys.Count(), 0u);
}

TEST_F(ProductLocation, EveryCallAsksTheRegistryAgain) {
  PutString(kAppPathsKey, "Path", "C:\\First");
  std::string folder;
  ASSERT_TRUE(install::FindInstallFolder(&folder));
  EXPECT_EQ(folder, "C:\\First\\");
  PutString(kAppPathsKey, "Path", "C:\\Second");
  ASSERT_TRUE(install::FindInstallFolder(&folder));
  EXPECT_EQ(folder, "C:\\Second\\");
  machine.registry.DeleteKey(RootKey::kLocalMachine, kAppPathsKey);
  // After the delete neither key exists in this fixture. A null output pointer also gives false.
  EXPECT_FALSE(install::FindInstallFolder(&folder));
  EXPECT_FALSE(install::FindInstallFolder(nullptr));
}

TEST_F(ProductLocation, FreeDiskSpaceIsTheVolumesFreeBytes) {
  machine.files.MakeFolders("C:\\Prog", machine.clock.NowFileTime());
  // The values are zero, both sides of 100,000,000, and 5·2^40, which needs more than 32 bits, so
  // the high part must reach the result. Each value converts to double exactly.
  for (std::uint64_t free : {std::uint64_t{0}, std::uint64_t{99'999'999}, std::uint64_t{100'000'000},
                             std::uint64_t{5} << 40}) {
    machine.files.SetFreeBytes('C', free);
    bool ok = false;
    EXPECT_EQ(install::GetFreeDiskSpace("C:\\Prog\\", &ok), static_cast<double>(free));
    EXPECT_TRUE(ok);
  }
  bool ok = true;
  // A drive with no simulated volume gives 0 and clears ok, as does an empty folder.
  EXPECT_EQ(install::GetFreeDiskSpace("D:\\Prog\\", &ok), 0.0);
  EXPECT_FALSE(ok);
  ok = true;
  EXPECT_EQ(install::GetFreeDiskSpace("", &ok), 0.0);  // an empty install folder
  EXPECT_FALSE(ok);
}

}  // namespace

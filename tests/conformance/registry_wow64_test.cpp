// The registry as the updater, a 32-bit program, sees it: on a 64-bit system
// most of HKEY_LOCAL_MACHINE\Software is a view of Software\Wow6432Node, the
// COM parts of Software\Classes are a view of Software\Classes\Wow6432Node,
// some keys are shared, and HKEY_CLASSES_ROOT shows HKEY_LOCAL_MACHINE's
// Software\Classes. Each key is made through the program's own view and then
// looked for where it really is, through the 64-bit view; on a 32-bit system
// both views are one. Run in a 32-bit and a 64-bit Wine prefix (and on the
// simulation as either, by UPD_WINE_ARCH).
#include <string>
#include <vector>

#include "install/wow64_api.h"
#include "platform/error.h"
#include "platform/registry.h"
#include "platform/system_info.h"
#include "tests/conformance/registry_scratch.h"
#include "tests/conformance/support.h"

namespace {

using conformance::PlatformTest;
using namespace platform;

class RegistryWow64Test : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    conformance::PrepareSystemUnderTest();
    install::Wow64Api api;
    int flag = 0;
    sixtyFourBit_ = api.Load("kernel32.dll") && api.QueryIsWow64(GetCurrentProcess(), &flag) && flag;
    unique_ = "VariridaUpdateTests-" + conformance::UniqueNameFrom(Scratch());
  }
  void TearDown() override {
    // Whatever a failed test left: every key it may have made, in both views.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      RegDeleteKeyA(it->root, it->path.c_str());
      DeleteIn64BitView(it->root, it->path);
    }
    PlatformTest::TearDown();
  }

  // Deletes path through the 64-bit view (a relative delete from a key
  // opened in that view stays in it).
  static void DeleteIn64BitView(Hkey root, const std::string& path) {
    const std::string::size_type slash = path.rfind('\\');
    if (slash == std::string::npos) return;
    KeyHandle parent;
    if (RegOpenKeyExA(root, path.substr(0, slash).c_str(), 0, kKeyAllAccess | kKeyWow64_64Key,
                      &parent) == err::kSuccess)
      RegDeleteKeyA(parent.Get(), path.substr(slash + 1).c_str());
  }

  // Makes root\path through the program's view with a value "probe".
  void Make(Hkey root, const std::string& path) {
    made_.push_back({root, path});
    KeyHandle key;
    ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, kKeyAllAccess, &key, nullptr), err::kSuccess) << path;
    ASSERT_EQ(RegSetValueExA(key.Get(), "probe", kRegSz, "x", 2), err::kSuccess) << path;
  }
  // true when HKLM\path exists in the 64-bit view (the real place on a
  // 64-bit system) and holds the value "probe".
  static bool ReallyAt(const std::string& path) {
    KeyHandle key;
    if (RegOpenKeyExA(kHkeyLocalMachine, path.c_str(), 0, kKeyRead | kKeyWow64_64Key, &key) !=
        err::kSuccess)
      return false;
    return RegQueryValueExA(key.Get(), "probe", nullptr, nullptr, nullptr) == err::kSuccess;
  }
  void Remember(Hkey root, const std::string& path) { made_.push_back({root, path}); }

  bool sixtyFourBit_ = false;
  std::string unique_;

 private:
  struct Made {
    Hkey root;
    std::string path;
  };
  std::vector<Made> made_;
};

// The keys the updater reads and writes under HKEY_LOCAL_MACHINE, and their
// neighbours in Software\Classes: where a key made through the program's view
// really is on a 64-bit system.
TEST_F(RegistryWow64Test, KeysTheUpdaterTouchesLandWhereWindowsPutsThem) {
  const std::string u = unique_;
  const std::string cv = "Software\\Microsoft\\Windows\\CurrentVersion\\";
  struct Case {
    const char* what;
    Hkey root;
    std::string asked;
    std::string on64;  // under HKLM, where it really is on a 64-bit system
  };
  const Case cases[] = {
      {"a product key", kHkeyLocalMachine, "Software\\" + u, "Software\\Wow6432Node\\" + u},
      {"an uninstall entry", kHkeyLocalMachine, cv + "Uninstall\\" + u,
       "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + u},
      {"a key below Run", kHkeyLocalMachine, cv + "Run\\" + u,
       "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run\\" + u},
      {"a key below RunOnce", kHkeyLocalMachine, cv + "RunOnce\\" + u,
       "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnce\\" + u},
      {"App Paths (shared)", kHkeyLocalMachine, cv + "App Paths\\" + u + ".exe",
       cv + "App Paths\\" + u + ".exe"},
      {"a CLSID", kHkeyLocalMachine, "Software\\Classes\\CLSID\\{" + u + "}",
       "Software\\Classes\\Wow6432Node\\CLSID\\{" + u + "}"},
      {"a filter instance", kHkeyLocalMachine,
       "Software\\Classes\\CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}\\Instance\\{" + u + "}",
       "Software\\Classes\\Wow6432Node\\CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}\\Instance\\{" +
           u + "}"},
      {"an interface", kHkeyLocalMachine, "Software\\Classes\\Interface\\{" + u + "}",
       "Software\\Classes\\Wow6432Node\\Interface\\{" + u + "}"},
      {"a file type (shared)", kHkeyLocalMachine, "Software\\Classes\\." + u,
       "Software\\Classes\\." + u},
      {"an AppID (shared)", kHkeyLocalMachine, "Software\\Classes\\AppID\\{" + u + "}",
       "Software\\Classes\\AppID\\{" + u + "}"},
      {"a type library (shared)", kHkeyLocalMachine, "Software\\Classes\\TypeLib\\{" + u + "}",
       "Software\\Classes\\TypeLib\\{" + u + "}"},
      {"HKCR CLSID", kHkeyClassesRoot, "CLSID\\{" + u + "-cr}",
       "Software\\Classes\\Wow6432Node\\CLSID\\{" + u + "-cr}"},
      {"HKCR file type", kHkeyClassesRoot, "." + u + "-cr", "Software\\Classes\\." + u + "-cr"},
      {"a named Wow6432Node path", kHkeyLocalMachine, "Software\\Wow6432Node\\" + u + "-named",
       "Software\\Wow6432Node\\" + u + "-named"},
      {"outside Software", kHkeyLocalMachine, "System\\" + u, "System\\" + u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Make(c.root, c.asked);
    const std::string asked = c.root == kHkeyClassesRoot ? "Software\\Classes\\" + c.asked : c.asked;
    const std::string expected = sixtyFourBit_ ? c.on64 : asked;
    EXPECT_TRUE(ReallyAt(expected)) << "not at " << expected;
    if (expected != asked) {
      EXPECT_FALSE(ReallyAt(asked)) << "also at " << asked;
    }
    // The program finds it again where it put it.
    KeyHandle again;
    EXPECT_EQ(RegOpenKeyExA(c.root, c.asked.c_str(), 0, kKeyRead, &again), err::kSuccess);
    again.Reset();
    EXPECT_EQ(RegDeleteKeyA(c.root, c.asked.c_str()), err::kSuccess);
    EXPECT_FALSE(ReallyAt(expected)) << "deleted through the same view";
  }
}

TEST_F(RegistryWow64Test, ValuesOfRunAndRunOnceAreThoseOfTheProgramsView) {
  const std::string u = unique_;
  for (const char* key : {"Run", "RunOnce"}) {
    SCOPED_TRACE(key);
    const std::string asked = std::string("Software\\Microsoft\\Windows\\CurrentVersion\\") + key;
    KeyHandle run;
    ASSERT_EQ(RegCreateKeyExA(kHkeyLocalMachine, asked.c_str(), 0, kKeyAllAccess, &run, nullptr),
              err::kSuccess);
    ASSERT_EQ(RegSetValueExA(run.Get(), u.c_str(), kRegSz, "C:\\x.exe", 9), err::kSuccess);
    const std::string real =
        sixtyFourBit_ ? "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\" + std::string(key)
                      : asked;
    KeyHandle seen;
    ASSERT_EQ(RegOpenKeyExA(kHkeyLocalMachine, real.c_str(), 0, kKeyRead | kKeyWow64_64Key, &seen),
              err::kSuccess);
    EXPECT_EQ(RegQueryValueExA(seen.Get(), u.c_str(), nullptr, nullptr, nullptr), err::kSuccess);
    EXPECT_EQ(RegDeleteValueA(run.Get(), u.c_str()), err::kSuccess);
    EXPECT_EQ(RegQueryValueExA(seen.Get(), u.c_str(), nullptr, nullptr, nullptr), err::kFileNotFound);
  }
}

TEST_F(RegistryWow64Test, TheOtherViewsKeysAreNotSeen) {
  // Made through the 64-bit view only: the program's view does not show it.
  const std::string path = "Software\\" + unique_ + "-64";
  Remember(kHkeyLocalMachine, path);
  KeyHandle made;
  ASSERT_EQ(RegCreateKeyExA(kHkeyLocalMachine, path.c_str(), 0, kKeyAllAccess | kKeyWow64_64Key,
                            &made, nullptr),
            err::kSuccess);
  made.Reset();
  KeyHandle seen;
  EXPECT_EQ(RegOpenKeyExA(kHkeyLocalMachine, path.c_str(), 0, kKeyRead, &seen),
            sixtyFourBit_ ? err::kFileNotFound : err::kSuccess);
  EXPECT_EQ(RegOpenKeyExA(kHkeyLocalMachine, path.c_str(), 0, kKeyRead | kKeyWow64_32Key, &seen),
            sixtyFourBit_ ? err::kFileNotFound : err::kSuccess);
  seen.Reset();
  DeleteIn64BitView(kHkeyLocalMachine, path);
  EXPECT_EQ(RegOpenKeyExA(kHkeyLocalMachine, path.c_str(), 0, kKeyRead | kKeyWow64_64Key, &seen),
            err::kFileNotFound);

  // A key opened in the 64-bit view names its subkeys in that view.
  KeyHandle software;
  ASSERT_EQ(RegOpenKeyExA(kHkeyLocalMachine, "Software", 0, kKeyAllAccess | kKeyWow64_64Key, &software),
            err::kSuccess);
  const std::string sub = unique_ + "-rel";
  Remember(kHkeyLocalMachine, "Software\\" + sub);
  ASSERT_EQ(RegCreateKeyExA(software.Get(), sub.c_str(), 0, kKeyAllAccess, &made, nullptr), err::kSuccess);
  ASSERT_EQ(RegSetValueExA(made.Get(), "probe", kRegSz, "x", 2), err::kSuccess);
  made.Reset();
  EXPECT_TRUE(ReallyAt("Software\\" + sub));
  EXPECT_EQ(RegDeleteKeyA(software.Get(), sub.c_str()), err::kSuccess);
  EXPECT_FALSE(ReallyAt("Software\\" + sub));
}

// HKEY_CLASSES_ROOT has no keys of its own: it shows HKEY_LOCAL_MACHINE's
// Software\Classes as the program sees it, both ways round.
TEST_F(RegistryWow64Test, ClassesRootShowsTheMachinesClasses) {
  const std::string type = "." + unique_ + "-both";
  const std::string clsid = "CLSID\\{" + unique_ + "-both}";
  Make(kHkeyLocalMachine, "Software\\Classes\\" + type);
  Make(kHkeyClassesRoot, clsid);
  KeyHandle key;
  EXPECT_EQ(RegOpenKeyExA(kHkeyClassesRoot, type.c_str(), 0, kKeyRead, &key), err::kSuccess);
  EXPECT_EQ(RegQueryValueExA(key.Get(), "probe", nullptr, nullptr, nullptr), err::kSuccess);
  EXPECT_EQ(RegOpenKeyExA(kHkeyLocalMachine, ("Software\\Classes\\" + clsid).c_str(), 0, kKeyRead, &key),
            err::kSuccess);
  EXPECT_EQ(RegQueryValueExA(key.Get(), "probe", nullptr, nullptr, nullptr), err::kSuccess);
  key.Reset();
  // Deleted through one, gone from the other.
  EXPECT_EQ(RegDeleteKeyA(kHkeyClassesRoot, type.c_str()), err::kSuccess);
  EXPECT_EQ(RegOpenKeyExA(kHkeyLocalMachine, ("Software\\Classes\\" + type).c_str(), 0, kKeyRead, &key),
            err::kFileNotFound);
  EXPECT_EQ(RegDeleteKeyA(kHkeyLocalMachine, ("Software\\Classes\\" + clsid).c_str()), err::kSuccess);
  EXPECT_EQ(RegOpenKeyExA(kHkeyClassesRoot, clsid.c_str(), 0, kKeyRead, &key), err::kFileNotFound);
  // A value on a key opened through HKEY_CLASSES_ROOT is one of that key.
  Make(kHkeyClassesRoot, type);
  ASSERT_EQ(RegOpenKeyExA(kHkeyClassesRoot, type.c_str(), 0, kKeyAllAccess, &key), err::kSuccess);
  ASSERT_EQ(RegSetValueExA(key.Get(), "", kRegSz, "UpdFile", 8), err::kSuccess);
  KeyHandle machine;
  ASSERT_EQ(RegOpenKeyExA(kHkeyLocalMachine, ("Software\\Classes\\" + type).c_str(), 0, kKeyRead, &machine),
            err::kSuccess);
  char data[16] = {};
  Dword size = sizeof data;
  EXPECT_EQ(RegQueryValueExA(machine.Get(), "", nullptr, data, &size), err::kSuccess);
  EXPECT_STREQ(data, "UpdFile");
}

}  // namespace

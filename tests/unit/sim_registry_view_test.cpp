// The simulated registry as the updater sees it: the 32-bit view of a 64-bit
// machine, HKEY_CLASSES_ROOT as a view of HKLM\Software\Classes, keys the
// user may not change, and the registry changes the transcript records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/registry.h"
#include "platform/sim/os_state.h"
#include "platform/sim/reg_file.h"
#include "platform/sim/registry_view.h"
#include "tests/support/sim_fixture.h"

namespace {

namespace sim = platform::sim;
using namespace platform;
using sim::RootKey;

// ThirtyTwoBitViewPath maps a path asked for through the 32-bit view to where it is stored,
// keeping the caller's case. Under SOFTWARE, Wow6432Node is inserted after the first component.
// Shared subtrees stay put: App Paths (matched as a whole component, so "App" still moves),
// Policies, Classes itself, and Classes children such as .txt, TypeLib and AppID. Under Classes,
// CLSID and Media Type move to Classes\Wow6432Node. Paths that already name Wow6432Node are
// rewritten to the same stored place. Other roots and "Softwarex" are left unchanged.
TEST(RegistryView, ThirtyTwoBitPathsGoWhereWindowsPutsThem) {
  struct Case {
    const char* asked;
    const char* real;
  };
  const Case cases[] = {
      {"SOFTWARE", "SOFTWARE\\Wow6432Node"},
      {"Software\\Q.L.X\\Nv'sTARN8", "Software\\Wow6432Node\\Q.L.X\\Nv'sTARN8"},
      {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
       "SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnce"},
      {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{X}",
       "SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{X}"},
      {"software\\microsoft\\windows\\currentversion\\app paths\\a.exe",
       "software\\microsoft\\windows\\currentversion\\app paths\\a.exe"},
      {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths",
       "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths"},
      {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App", "SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\App"},
      {"SOFTWARE\\Policies\\x", "SOFTWARE\\Policies\\x"},
      {"SOFTWARE\\Classes", "SOFTWARE\\Classes"},
      {"SOFTWARE\\Classes\\.txt", "SOFTWARE\\Classes\\.txt"},
      {"SOFTWARE\\Classes\\CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}\\Instance",
       "SOFTWARE\\Classes\\Wow6432Node\\CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}\\Instance"},
      {"Software\\Classes\\clsid", "Software\\Classes\\Wow6432Node\\clsid"},
      {"Software\\Classes\\Media Type\\x", "Software\\Classes\\Wow6432Node\\Media Type\\x"},
      {"Software\\Classes\\TypeLib\\x", "Software\\Classes\\TypeLib\\x"},
      {"Software\\Classes\\AppID\\x", "Software\\Classes\\AppID\\x"},
      {"Software\\Wow6432Node\\x", "Software\\Wow6432Node\\x"},
      {"Software\\Wow6432Node\\Classes\\CLSID\\x", "Software\\Classes\\Wow6432Node\\CLSID\\x"},
      {"Software\\Classes\\Wow6432Node\\TypeLib\\x", "Software\\Classes\\TypeLib\\x"},
      {"System\\CurrentControlSet", "System\\CurrentControlSet"},
      {"", ""},
      {"Softwarex\\a", "Softwarex\\a"},
  };
  // Each failure prints the path that was asked for.
  for (const Case& c : cases) EXPECT_EQ(sim::ThirtyTwoBitViewPath(c.asked), c.real) << c.asked;
}

// For paths in the 64-bit view, FollowWow64Links moves only a few Wow6432Node paths: Microsoft\OLE
// goes back to the shared key and Classes goes to Classes\Wow6432Node. A path such as the Run key
// stays where it is.
TEST(RegistryView, OnlyTheLinksMoveA64BitPath) {
  EXPECT_EQ(sim::FollowWow64Links("Software\\x"), "Software\\x");
  EXPECT_EQ(sim::FollowWow64Links("Software\\Classes\\CLSID\\x"), "Software\\Classes\\CLSID\\x");
  EXPECT_EQ(sim::FollowWow64Links("Software\\Wow6432Node\\Microsoft\\OLE\\x"), "Software\\Microsoft\\OLE\\x");
  EXPECT_EQ(sim::FollowWow64Links("Software\\Wow6432Node\\Classes"), "Software\\Classes\\Wow6432Node");
  EXPECT_EQ(sim::FollowWow64Links("Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run"),
            "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run");
}

// HKEY_CLASSES_ROOT holds nothing of its own in the machine's registry, so a
// machine saved and loaded keeps its classes in one place.
TEST(RegistryView, ClassesRootIsAViewOfTheMachinesClasses) {
  // A key created through the classes root lands under HKLM\Software\Classes. It is found there
  // case-insensitively, and the classes root is that very key object.
  sim::Registry reg;
  reg.CreateKey(RootKey::kClassesRoot, ".upd")->SetValue("", sim::kRegSz, std::string("UpdFile\0", 8));
  const sim::RegKey* key = reg.FindKey(RootKey::kLocalMachine, "SOFTWARE\\CLASSES\\.UPD");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key, reg.FindKey(RootKey::kClassesRoot, ".upd"));
  EXPECT_EQ(&reg.Root(RootKey::kClassesRoot), reg.FindKey(RootKey::kLocalMachine, "Software\\Classes"));
  // The classes root itself cannot be deleted.
  EXPECT_EQ(reg.DeleteKey(RootKey::kClassesRoot, ""), sim::RegStatus::kAccessDenied);
  EXPECT_EQ(reg.FindKey(RootKey::kClassesRoot, "\\.upd"), nullptr) << "a leading backslash is refused";
  // The export writes classes keys only under their HKLM path, never under HKEY_CLASSES_ROOT.
  const std::optional<std::string> text = sim::ExportRegFile(reg);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("[HKEY_LOCAL_MACHINE\\Software\\Classes\\.upd]"), std::string::npos) << *text;
  EXPECT_EQ(text->find("HKEY_CLASSES_ROOT"), std::string::npos) << *text;
  // Deleting through the classes root removes the key stored under HKLM.
  EXPECT_EQ(reg.DeleteKey(RootKey::kClassesRoot, ".UPD"), sim::RegStatus::kOk);
  EXPECT_EQ(reg.FindKey(RootKey::kLocalMachine, "Software\\Classes\\.upd"), nullptr);
  // A .reg file's HKEY_CLASSES_ROOT lines land there too.
  ASSERT_TRUE(sim::ImportRegFile("REGEDIT4\r\n\r\n[HKEY_CLASSES_ROOT\\CLSID\\{1}]\r\n@=\"x\"\r\n", reg));
  EXPECT_NE(reg.FindKey(RootKey::kLocalMachine, "Software\\Classes\\CLSID\\{1}"), nullptr);
}

// Fixture that drives the platform registry calls against the simulated machine and inspects the
// stored tree and the transcript directly.
class SimRegistry : public testsupport::SimMachineTest {
 protected:
  // Creates root\path through the program and sets value to text.
  void SetText(Hkey root, const char* path, const char* value, const std::string& text) {
    KeyHandle key;
    ASSERT_EQ(RegCreateKeyExA(root, path, 0, kKeyAllAccess, &key, nullptr), err::kSuccess) << path;
    // size + 1 passes the terminating zero, so the stored REG_SZ data ends with it.
    ASSERT_EQ(RegSetValueExA(key.Get(), value, kRegSz, text.c_str(), static_cast<Dword>(text.size() + 1)),
              err::kSuccess);
  }
  // Looks in the stored tree without any view redirection and returns null when either the key or
  // the value is missing.
  const sim::RegValue* Value(RootKey root, const std::string& path, const char* name) {
    const sim::RegKey* key = machine.registry.FindKey(root, path);
    return key ? key->FindValue(name) : nullptr;
  }
  // Keeps only registry events from the transcript, as text and in recorded order.
  std::vector<std::string> RegistryEvents() const {
    std::vector<std::string> out;
    for (const sim::Event& e : machine.transcript)
      if (e.kind == sim::event::kRegistry) out.push_back(e.Text());
    return out;
  }
};

TEST_F(SimRegistry, OnASixtyFourBitMachineTheUpdatersKeysAreInTheThirtyTwoBitView) {
  // Once the machine is 64-bit, HKLM calls made without a view flag go to the 32-bit view, so the
  // value is stored under Wow6432Node and the plain path never exists.
  sim::MakeSixtyFourBit(machine);
  const char* runOnce = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
  SetText(kHkeyLocalMachine, runOnce, "QLXDrvInst", "C:\\Prog\\virtualPRiSM\\MountPrep.exe");
  EXPECT_NE(Value(RootKey::kLocalMachine,
                  "SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "QLXDrvInst"),
            nullptr);
  EXPECT_EQ(machine.registry.FindKey(RootKey::kLocalMachine, runOnce), nullptr);

  // The product's App Paths key, as a 64-bit machine's registry file has it,
  // is the one the program reads: App Paths is shared.
  machine.registry.CreateKey(RootKey::kLocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\v.exe")
      ->SetValue("Path", sim::kRegSz, std::string("C:\\Prog\0", 8));
  KeyHandle appPath;
  // App Paths is shared, so the 32-bit open reaches the key stored at the plain path.
  EXPECT_EQ(RegOpenKeyExA(kHkeyLocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\v.exe",
                          0, kKeyRead, &appPath),
            err::kSuccess);

  // Filter registrations through HKEY_CLASSES_ROOT and through HKLM alike.
  SetText(kHkeyClassesRoot, "CLSID\\{A}\\Instance\\{B}", "FriendlyName", "f");
  // The same CLSID key reached through HKCR and through HKLM is stored at
  // Classes\Wow6432Node\CLSID. So Instance gains both subkeys, and Classes\CLSID is never made.
  SetText(kHkeyLocalMachine, "SOFTWARE\\Classes\\CLSID\\{A}\\Instance\\{C}", "FriendlyName", "g");
  const sim::RegKey* instances =
      machine.registry.FindKey(RootKey::kLocalMachine, "SOFTWARE\\Classes\\Wow6432Node\\CLSID\\{A}\\Instance");
  ASSERT_NE(instances, nullptr);
  EXPECT_EQ(instances->subkeys().size(), 2u);
  EXPECT_EQ(machine.registry.FindKey(RootKey::kLocalMachine, "SOFTWARE\\Classes\\CLSID"), nullptr);

  // The 64-bit view, asked for.
  KeyHandle native;
  // The 64-bit flag skips redirection, so the key is stored at the path as given.
  ASSERT_EQ(RegCreateKeyExA(kHkeyLocalMachine, "SOFTWARE\\Native", 0, kKeyAllAccess | kKeyWow64_64Key,
                            &native, nullptr),
            err::kSuccess);
  EXPECT_NE(machine.registry.FindKey(RootKey::kLocalMachine, "SOFTWARE\\Native"), nullptr);
  KeyHandle child;
  // The child is opened without the flag, yet through the 64-bit handle it stays at the plain
  // path.
  ASSERT_EQ(RegCreateKeyExA(native.Get(), "Child", 0, kKeyAllAccess, &child, nullptr), err::kSuccess);
  EXPECT_NE(machine.registry.FindKey(RootKey::kLocalMachine, "SOFTWARE\\Native\\Child"), nullptr)
      << "below a key of the 64-bit view, the 64-bit view";

  // Other roots are not redirected.
  SetText(kHkeyCurrentUser, "Software\\Q.L.X", "v", "x");
  EXPECT_NE(Value(RootKey::kCurrentUser, "Software\\Q.L.X", "v"), nullptr);
}

// Without MakeSixtyFourBit there is a single view: paths are stored as given, the 64-bit flag is
// accepted and changes nothing, and no Wow6432Node key appears.
TEST_F(SimRegistry, OnAThirtyTwoBitMachineThereIsOneView) {
  SetText(kHkeyLocalMachine, "SOFTWARE\\Q.L.X", "v", "x");
  SetText(kHkeyClassesRoot, "CLSID\\{A}", "", "x");
  KeyHandle flagged;
  ASSERT_EQ(RegCreateKeyExA(kHkeyLocalMachine, "SOFTWARE\\Other", 0, kKeyAllAccess | kKeyWow64_64Key,
                            &flagged, nullptr),
            err::kSuccess);
  EXPECT_NE(Value(RootKey::kLocalMachine, "SOFTWARE\\Q.L.X", "v"), nullptr);
  EXPECT_NE(machine.registry.FindKey(RootKey::kLocalMachine, "SOFTWARE\\Classes\\CLSID\\{A}"), nullptr);
  EXPECT_NE(machine.registry.FindKey(RootKey::kLocalMachine, "SOFTWARE\\Other"), nullptr);
  EXPECT_EQ(machine.registry.FindKey(RootKey::kLocalMachine, "SOFTWARE\\Wow6432Node"), nullptr);
  EXPECT_EQ(RegDeleteKeyA(kHkeyClassesRoot, ""), err::kAccessDenied) << "a root is never deleted";
  EXPECT_NE(machine.registry.FindKey(RootKey::kLocalMachine, "SOFTWARE\\Classes"), nullptr);
}

// Keys the user may read but not change: deleting a value is a change.
TEST_F(SimRegistry, AValueOfAReadOnlyKeyIsNotDeleted) {
  const char* run = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  machine.registry.CreateKey(RootKey::kLocalMachine, run)
      ->SetValue("qlxupdater", sim::kRegSz, std::string("C:\\u.exe /r\0", 12));
  machine.registry.Root(RootKey::kLocalMachine).SetValue("onRoot", sim::kRegDword, std::string(4, '\0'));
  // Denying SOFTWARE also covers every key below it, such as Run.
  machine.registryPermissions.DenyWrite(RootKey::kLocalMachine, "SOFTWARE");
  KeyHandle key;
  // Opens that ask for any write right are refused, while read-only opens succeed.
  EXPECT_EQ(RegOpenKeyExA(kHkeyLocalMachine, run, 0, kKeyAllAccess, &key), err::kAccessDenied);
  EXPECT_EQ(RegOpenKeyExA(kHkeyLocalMachine, run, 0, kKeySetValue, &key), err::kAccessDenied);
  ASSERT_EQ(RegOpenKeyExA(kHkeyLocalMachine, run, 0, kKeyRead, &key), err::kSuccess);
  EXPECT_EQ(RegDeleteValueA(key.Get(), "qlxupdater"), err::kAccessDenied);
  // A missing value is refused as well, so the denial is checked before whether the value exists.
  EXPECT_EQ(RegDeleteValueA(key.Get(), "missing"), err::kAccessDenied);
  EXPECT_NE(Value(RootKey::kLocalMachine, run, "qlxupdater"), nullptr);
  // The root itself is open to change until it is denied too.
  EXPECT_EQ(RegDeleteValueA(kHkeyLocalMachine, "onRoot"), err::kSuccess);
  machine.registryPermissions.DenyWrite(RootKey::kLocalMachine, "");
  // This value is set directly on the machine's registry, which bypasses the permissions and
  // records nothing, so the next delete has a value to refuse.
  machine.registry.Root(RootKey::kLocalMachine).SetValue("onRoot", sim::kRegDword, std::string(4, '\0'));
  EXPECT_EQ(RegDeleteValueA(kHkeyLocalMachine, "onRoot"), err::kAccessDenied);
  // The single event is the root deletion that succeeded. Refused calls and direct edits add none.
  EXPECT_TRUE(RegistryEvents().size() == 1u) << "only the deletion that happened is recorded";
}

TEST_F(SimRegistry, TheTranscriptHasTheRegistryChanges) {
  sim::MakeSixtyFourBit(machine);
  KeyHandle key;
  Dword disposition = 0;
  // The key path is recorded as the redirected stored path, and this first create records
  // "created=1".
  ASSERT_EQ(RegCreateKeyExA(kHkeyLocalMachine, "SOFTWARE\\Q.L.X", 0, kKeyAllAccess, &key, &disposition),
            err::kSuccess);
  ASSERT_EQ(RegCreateKeyExA(kHkeyLocalMachine, "software\\q.l.x", 0, kKeyAllAccess, &key, &disposition),
            err::kSuccess);  // exists: nothing recorded
  // 29 bytes is the 28-character text plus its terminator, and the event shows the text without
  // the terminator.
  ASSERT_EQ(RegSetValueExA(key.Get(), "DisplayName", kRegSz, "Nv's Varirida 10.32 (Update)", 29), err::kSuccess);
  // Only 3 bytes are passed, so "abc" is stored with no terminator and the trailing X is ignored.
  ASSERT_EQ(RegSetValueExA(key.Get(), "NoZero", kRegSz, "abcX", 3), err::kSuccess);
  const std::uint8_t merit[4] = {0x00, 0x00, 0x60, 0x00};
  // The bytes are read little-endian as 0x00600000, which the event shows as 6291456.
  ASSERT_EQ(RegSetValueExA(key.Get(), "Merit", kRegDword, merit, 4), err::kSuccess);
  const std::uint8_t data[5] = {0x02, 0x00, 0x00, 0x00, 0xFF};
  // Binary data is recorded as comma-separated lowercase hex bytes.
  ASSERT_EQ(RegSetValueExA(key.Get(), "FilterData", kRegBinary, data, 5), err::kSuccess);
  // The value is matched case-insensitively, and the event uses the stored name "DisplayName".
  ASSERT_EQ(RegDeleteValueA(key.Get(), "displayname"), err::kSuccess);
  EXPECT_EQ(RegDeleteValueA(key.Get(), "displayname"), err::kFileNotFound);  // nothing recorded
  key.Reset();
  ASSERT_EQ(RegDeleteKeyA(kHkeyLocalMachine, "SOFTWARE\\Q.L.X"), err::kSuccess);
  const std::string k = "key=HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Q.L.X";
  EXPECT_EQ(RegistryEvents(), (std::vector<std::string>{
                                  k + " created=1",
                                  k + " value=DisplayName type=REG_SZ data=Nv's Varirida 10.32 (Update)",
                                  k + " value=NoZero type=REG_SZ data=abc",
                                  k + " value=Merit type=REG_DWORD data=6291456",
                                  k + " value=FilterData type=REG_BINARY data=02,00,00,00,ff",
                                  k + " value=DisplayName deleted=1",
                                  k + " deleted=1",
                              }));
}

}  // namespace

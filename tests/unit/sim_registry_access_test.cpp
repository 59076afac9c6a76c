// The simulated machine's registry as the platform layer reaches it: keys a
// user may read but not change, rights asked for in generic or view-choosing
// form, handles that stay right while the tree around them grows, and handles
// that are all given back.
#include <gtest/gtest.h>

#include <string>

#include "platform/registry.h"
#include "tests/support/sim_fixture.h"

namespace {

using namespace platform;
using sim::RootKey;

class SimRegistryAccess : public testsupport::SimMachineTest {
 protected:
  static constexpr const char* kProduct = "SOFTWARE\\Nv\\Varirida";

  void SetUp() override {
    SimMachineTest::SetUp();
    machine.registry.CreateKey(RootKey::kLocalMachine, kProduct)->SetValue("Path", sim::kRegSz,
                                                                            std::string("C:\\V\0", 5));
    machine.registry.CreateKey(RootKey::kLocalMachine, "SOFTWARE\\Other");
  }

  Dword Open(const char* path, Dword access) {
    KeyHandle key;
    return RegOpenKeyExA(kHkeyLocalMachine, path, 0, access, &key);
  }
};

TEST_F(SimRegistryAccess, DeniedKeysOpenForReadingOnly) {
  machine.registryPermissions.DenyWrite(RootKey::kLocalMachine, "software\\NV");
  const struct {
    const char* path;
    Dword access;
    Dword expected;
  } cases[] = {
      {kProduct, kKeyRead, err::kSuccess},
      {kProduct, kKeyQueryValue, err::kSuccess},
      {kProduct, kKeyAllAccess, err::kAccessDenied},
      {kProduct, kKeyWrite, err::kAccessDenied},
      {kProduct, kKeySetValue, err::kAccessDenied},
      {kProduct, kRegDelete, err::kAccessDenied},
      {kProduct, 0x40000000u /* GENERIC_WRITE */, err::kAccessDenied},
      {kProduct, 0x80000000u /* GENERIC_READ */, err::kSuccess},
      {kProduct, kKeyRead | kKeyWow64_64Key, err::kSuccess},
      {kProduct, kKeyAllAccess | kKeyWow64_64Key, err::kAccessDenied},
      {"SOFTWARE\\Nv", kKeyAllAccess, err::kAccessDenied},
      {"SOFTWARE\\Other", kKeyAllAccess, err::kSuccess},
      {"SOFTWARE", kKeyAllAccess, err::kSuccess},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Open(c.path, c.access), c.expected) << c.path << " access " << std::hex << c.access;
  }
  machine.registryPermissions.AllowAll();
  EXPECT_EQ(Open(kProduct, kKeyAllAccess), err::kSuccess);
}

TEST_F(SimRegistryAccess, DeniedKeysCannotBeMadeDeletedOrWritten) {
  machine.registryPermissions.DenyWrite(RootKey::kLocalMachine, "SOFTWARE\\Nv");
  KeyHandle key;
  Dword disposition = 0;
  EXPECT_EQ(RegCreateKeyExA(kHkeyLocalMachine, "SOFTWARE\\Nv\\New", 0, kKeyRead, &key, &disposition),
            err::kAccessDenied);
  EXPECT_EQ(machine.registry.FindKey(RootKey::kLocalMachine, "SOFTWARE\\Nv\\New"), nullptr);
  // An existing key opened through RegCreateKeyExA for reading is fine.
  EXPECT_EQ(RegCreateKeyExA(kHkeyLocalMachine, kProduct, 0, kKeyRead, &key, &disposition), err::kSuccess);
  EXPECT_EQ(disposition, kRegOpenedExistingKey);
  EXPECT_EQ(RegDeleteKeyA(kHkeyLocalMachine, kProduct), err::kAccessDenied);
  EXPECT_NE(machine.registry.FindKey(RootKey::kLocalMachine, kProduct), nullptr);

  // MAXIMUM_ALLOWED gives what may be given: a handle that reads only.
  KeyHandle most;
  ASSERT_EQ(RegOpenKeyExA(kHkeyLocalMachine, kProduct, 0, kMaximumAllowed, &most), err::kSuccess);
  EXPECT_EQ(RegQueryValueExA(most.Get(), "Path", nullptr, nullptr, nullptr), err::kSuccess);
  EXPECT_EQ(RegSetValueExA(most.Get(), "Path", kRegSz, "x", 2), err::kAccessDenied);

  // A root denied as a whole refuses writes through its own handle.
  machine.registryPermissions.DenyWrite(RootKey::kLocalMachine, "");
  EXPECT_EQ(RegSetValueExA(kHkeyLocalMachine, "v", kRegSz, "x", 2), err::kAccessDenied);
  EXPECT_EQ(RegCreateKeyExA(kHkeyLocalMachine, "SOFTWARE\\Fresh", 0, kKeyRead, &key, nullptr),
            err::kAccessDenied);
  EXPECT_EQ(RegSetValueExA(kHkeyCurrentUser, "v", kRegSz, "x", 2), err::kSuccess);
}

TEST_F(SimRegistryAccess, HandleFollowsItsKeyWhileTheTreeGrows) {
  KeyHandle product;
  ASSERT_EQ(RegOpenKeyExA(kHkeyLocalMachine, kProduct, 0, kKeyAllAccess, &product), err::kSuccess);
  // Enough siblings and cousins that the vectors holding the keys move.
  for (int i = 0; i < 200; ++i) {
    KeyHandle made;
    const std::string sibling = "SOFTWARE\\Nv\\Sibling" + std::to_string(i) + "\\Child";
    ASSERT_EQ(RegCreateKeyExA(kHkeyLocalMachine, sibling.c_str(), 0, kKeyAllAccess, &made, nullptr),
              err::kSuccess);
    machine.registry.CreateKey(RootKey::kLocalMachine, "SOFTWARE\\Aaa" + std::to_string(i));
  }
  ASSERT_EQ(RegSetValueExA(product.Get(), "After", kRegSz, "yes", 4), err::kSuccess);
  const sim::RegValue* written =
      machine.registry.FindKey(RootKey::kLocalMachine, kProduct)->FindValue("After");
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(written->data, std::string("yes\0", 4));
}

TEST_F(SimRegistryAccess, EveryHandleIsGivenBack) {
  {
    KeyHandle a, b, root;
    ASSERT_EQ(RegOpenKeyExA(kHkeyLocalMachine, kProduct, 0, kKeyRead, &a), err::kSuccess);
    ASSERT_EQ(RegCreateKeyExA(a.Get(), "Sub", 0, kKeyAllAccess, &b, nullptr), err::kSuccess);
    ASSERT_EQ(RegOpenKeyExA(kHkeyLocalMachine, nullptr, 0, kKeyRead, &root), err::kSuccess);
    EXPECT_EQ(root.Get(), kHkeyLocalMachine);
    EXPECT_EQ(machine.openKeys.Count(), 2u);
    // A failed open leaves the handle it was given empty.
    EXPECT_EQ(RegOpenKeyExA(kHkeyLocalMachine, "SOFTWARE\\Missing", 0, kKeyRead, &a), err::kFileNotFound);
    EXPECT_FALSE(a.IsValid());
    EXPECT_EQ(machine.openKeys.Count(), 1u);
  }
  EXPECT_EQ(machine.openKeys.Count(), 0u);
  EXPECT_TRUE(KeyHandleTraits::Close(kHkeyCurrentUser));
  EXPECT_FALSE(KeyHandleTraits::Close(PredefinedKey(0x5678)));
}

}  // namespace

/*
 * Unit tests for the simulated registry's tree. A Registry holds one key tree per root, and each
 * RegKey keeps its subkeys and values in the order they were added. The tests check how paths are
 * matched (case-insensitively, with doubled and trailing backslashes collapsed), that creation
 * builds every level and keeps the first spelling, the rules for deleting keys and values, that
 * value bytes are stored exactly as given, and that equality notices any difference. Each test
 * builds its own Registry or RegKey, so nothing is shared between tests.
 */
#include "platform/sim/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::sim {
namespace {

// Taking an explicit size keeps embedded zero bytes, so terminators such as the one in "d\0"
// become part of the data. A bare literal would stop at the first zero.
std::string Bytes(const char* data, std::size_t size) { return std::string(data, size); }

// The names come back in the order subkeys() yields them, so the comparisons check order as well
// as content.
std::vector<std::string> SubkeyNames(const RegKey& key) {
  std::vector<std::string> names;
  for (const RegKey& k : key.subkeys()) names.push_back(k.name());
  return names;
}

std::vector<std::string> ValueNames(const RegKey& key) {
  std::vector<std::string> names;
  for (const RegValue& v : key.values()) names.push_back(v.name);
  return names;
}

// Root names parse case-insensitively, but only as the full name. An abbreviation ("HKLM") or
// extra trailing characters give nullopt.
TEST(RegistryTest, RootKeyNames) {
  EXPECT_EQ(RootKeyName(RootKey::kLocalMachine), "HKEY_LOCAL_MACHINE");
  EXPECT_EQ(RootKeyName(RootKey::kUsers), "HKEY_USERS");
  EXPECT_EQ(ParseRootKeyName("hkey_current_user"), RootKey::kCurrentUser);
  EXPECT_EQ(ParseRootKeyName("HKEY_CLASSES_ROOT"), RootKey::kClassesRoot);
  EXPECT_EQ(ParseRootKeyName("HKLM"), std::nullopt);
  EXPECT_EQ(ParseRootKeyName("HKEY_LOCAL_MACHINEX"), std::nullopt);
}

// How RegOpenKeyEx treats the spelling of a path, as observed under Wine,
// with HKCU\ProbeT\Aa\Bb present.
TEST(RegistryTest, FindKeyAcceptsPathsAsRegOpenKeyEx) {
  // Each case checks lookup and ValidatePath separately, because a path can be well formed and
  // still find nothing: "." and ".." are valid but match no key, so lookups do not resolve them. A
  // leading backslash is both invalid and not found. The empty path finds the root, whose name is
  // "".
  Registry reg;
  ASSERT_NE(reg.CreateKey(RootKey::kCurrentUser, "ProbeT\\Aa\\Bb"), nullptr);
  const struct {
    const char* path;
    const char* found;  // name of the key found, null when none
    RegStatus validity;
  } cases[] = {
      {"ProbeT\\Aa\\Bb", "Bb", RegStatus::kOk},
      {"probet\\AA\\bB", "Bb", RegStatus::kOk},
      {"ProbeT\\\\Aa", "Aa", RegStatus::kOk},
      {"ProbeT\\Aa\\", "Aa", RegStatus::kOk},
      {"ProbeT\\Aa\\\\", "Aa", RegStatus::kOk},
      {"", "", RegStatus::kOk},
      {"\\ProbeT\\Aa", nullptr, RegStatus::kBadPath},
      {"\\", nullptr, RegStatus::kBadPath},
      {"ProbeT\\Aa\\Bb\\..", nullptr, RegStatus::kOk},
      {"ProbeT\\.\\Aa", nullptr, RegStatus::kOk},
      {"ProbeT\\Nope", nullptr, RegStatus::kOk},
  };
  for (const auto& c : cases) {
    const RegKey* key = reg.FindKey(RootKey::kCurrentUser, c.path);
    if (c.found) {
      ASSERT_NE(key, nullptr) << c.path;
      EXPECT_EQ(key->name(), c.found) << c.path;
    } else {
      EXPECT_EQ(key, nullptr) << c.path;
    }
    EXPECT_EQ(Registry::ValidatePath(c.path), c.validity) << c.path;
  }
  // The roots are separate trees, so a key made under the current user is not visible under the
  // local machine.
  EXPECT_EQ(reg.FindKey(RootKey::kLocalMachine, "ProbeT"), nullptr);
}

TEST(RegistryTest, CreateKeyMakesEveryLevelAndKeepsFirstSpelling) {
  Registry reg;
  bool created = false;
  // This one call creates Software, Nv and Tool. The doubled and trailing backslashes make no
  // empty-named levels, so the root gains exactly one child.
  RegKey* key = reg.CreateKey(RootKey::kLocalMachine, "Software\\\\Nv\\Tool\\", &created);
  ASSERT_NE(key, nullptr);
  EXPECT_TRUE(created);
  EXPECT_EQ(key->name(), "Tool");
  EXPECT_EQ(SubkeyNames(reg.Root(RootKey::kLocalMachine)), std::vector<std::string>{"Software"});

  // A differently cased spelling returns the same key with created false, and the stored names
  // keep the spelling of the first call.
  EXPECT_EQ(reg.CreateKey(RootKey::kLocalMachine, "SOFTWARE\\nv\\tool", &created), key);
  EXPECT_FALSE(created);
  EXPECT_EQ(reg.FindKey(RootKey::kLocalMachine, "Software\\Nv")->name(), "Nv");

  // A leading backslash makes CreateKey return null and report no creation.
  EXPECT_EQ(reg.CreateKey(RootKey::kLocalMachine, "\\Software", &created), nullptr);
  EXPECT_FALSE(created);
  // The empty path returns the root itself instead of creating anything.
  EXPECT_EQ(reg.CreateKey(RootKey::kLocalMachine, ""), &reg.Root(RootKey::kLocalMachine));
}

TEST(RegistryTest, SecondByteBackslashIsPartOfTheName) {
  Registry reg;
  // 0x95 0x5C is one character whose second byte is a backslash.
  RegKey* key = reg.CreateKey(RootKey::kCurrentUser, "Soft\\\x95\x5C\\x");
  ASSERT_NE(key, nullptr);
  const RegKey* middle = reg.FindKey(RootKey::kCurrentUser, "Soft\\\x95\x5C");
  ASSERT_NE(middle, nullptr);
  EXPECT_EQ(middle->name(), "\x95\x5C");
  EXPECT_EQ(SubkeyNames(*middle), std::vector<std::string>{"x"});
  // SplitPath drops the empty parts left by doubled and trailing separators, but keeps the
  // two-byte pair as one part.
  EXPECT_EQ(Registry::SplitPath("a\\\x95\x5C\\\\b\\"), (std::vector<std::string_view>{"a", "\x95\x5C", "b"}));
}

// AddSubkey takes exactly one level. It refuses an empty name and a name containing a separator,
// but it accepts the pair whose backslash is only its second byte.
TEST(RegistryTest, AddSubkeyRefusesNamesThatAreNotOneLevel) {
  RegKey key;
  EXPECT_EQ(key.AddSubkey(""), nullptr);
  EXPECT_EQ(key.AddSubkey("a\\b"), nullptr);
  EXPECT_NE(key.AddSubkey("\x95\x5C"), nullptr);
  EXPECT_EQ(SubkeyNames(key), std::vector<std::string>{"\x95\x5C"});
}

// RegDeleteKey's answers under Wine, from HKCU\ProbeT\Aa\Bb.
TEST(RegistryTest, DeleteKeyAnswersAsRegDeleteKey) {
  const struct {
    const char* path;
    RegStatus status;
  } cases[] = {
      {"ProbeT\\Aa", RegStatus::kAccessDenied},  // has a subkey
      {"ProbeT\\Nope", RegStatus::kNotFound},
      {"Nope\\Aa", RegStatus::kNotFound},
      {"", RegStatus::kAccessDenied},
      {"\\ProbeT\\Aa\\Bb", RegStatus::kBadPath},
      {"ProbeT\\Aa\\Bb\\", RegStatus::kOk},
      {"probet\\\\aa\\BB", RegStatus::kOk},
  };
  // Every case starts from a fresh tree, and the tree is copied before the call, so a failing
  // delete can be shown to change nothing by comparing with that copy.
  for (const auto& c : cases) {
    Registry reg;
    reg.CreateKey(RootKey::kCurrentUser, "ProbeT\\Aa\\Bb");
    const Registry before = reg;
    EXPECT_EQ(reg.DeleteKey(RootKey::kCurrentUser, c.path), c.status) << c.path;
    if (c.status == RegStatus::kOk) {
      EXPECT_EQ(reg.FindKey(RootKey::kCurrentUser, "ProbeT\\Aa\\Bb"), nullptr) << c.path;
      EXPECT_NE(reg.FindKey(RootKey::kCurrentUser, "ProbeT\\Aa"), nullptr) << c.path;
    } else {
      EXPECT_EQ(reg, before) << c.path;
    }
  }
}

// DeleteKeyTree matches the path case-insensitively and removes B together with C and C's value,
// while the sibling D stays. A second attempt finds nothing, the root is refused, and a leading
// backslash is a bad path.
TEST(RegistryTest, DeleteKeyTreeRemovesEverythingBelow) {
  Registry reg;
  reg.CreateKey(RootKey::kCurrentUser, "A\\B\\C")->SetValue("v", kRegDword, Bytes("\1\0\0\0", 4));
  reg.CreateKey(RootKey::kCurrentUser, "A\\D");
  EXPECT_EQ(reg.DeleteKeyTree(RootKey::kCurrentUser, "a\\b"), RegStatus::kOk);
  EXPECT_EQ(reg.FindKey(RootKey::kCurrentUser, "A\\B"), nullptr);
  EXPECT_EQ(SubkeyNames(*reg.FindKey(RootKey::kCurrentUser, "A")), std::vector<std::string>{"D"});
  EXPECT_EQ(reg.DeleteKeyTree(RootKey::kCurrentUser, "A\\B"), RegStatus::kNotFound);
  EXPECT_EQ(reg.DeleteKeyTree(RootKey::kCurrentUser, ""), RegStatus::kAccessDenied);
  EXPECT_EQ(reg.DeleteKeyTree(RootKey::kCurrentUser, "\\A"), RegStatus::kBadPath);
}

TEST(RegistryTest, ValuesKeepBytesSpellingAndOrder) {
  RegKey key;
  key.SetValue("Zeta", kRegSz, Bytes("z\0", 2));
  // Setting "ALPHA" below matches "alpha" case-insensitively. It replaces the type and data but
  // keeps the first spelling and the original position.
  key.SetValue("alpha", kRegSz, "a");  // no terminating zero: kept as given
  key.SetValue("", kRegSz, Bytes("d\0", 2));
  key.SetValue("ALPHA", kRegExpandSz, Bytes("b\0c\0", 4));
  // Data is kept byte for byte, even a three-byte DWORD and the unknown type 99.
  key.SetValue("dw3", kRegDword, Bytes("\1\0\0", 3));
  key.SetValue("t99", 99, "xyz");

  EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"Zeta", "alpha", "", "dw3", "t99"}));
  const RegValue* alpha = key.FindValue("Alpha");
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->name, "alpha");
  EXPECT_EQ(alpha->type, kRegExpandSz);
  EXPECT_EQ(alpha->data, Bytes("b\0c\0", 4));
  EXPECT_EQ(key.FindValue("dw3")->data.size(), 3u);
  EXPECT_EQ(key.FindValue("t99")->type, 99u);
  EXPECT_EQ(key.FindValue("")->data, Bytes("d\0", 2));
  EXPECT_EQ(key.FindValue("missing"), nullptr);

  // Deletion matches names case-insensitively, and deleting a second time returns false.
  EXPECT_TRUE(key.DeleteValue("zeta"));
  EXPECT_FALSE(key.DeleteValue("zeta"));
  EXPECT_TRUE(key.DeleteValue(""));
  EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"alpha", "dw3", "t99"}));
}

// Values and subkeys N0..N5 each carry the single byte i. After three of them are removed, each
// survivor must still be found with its own byte.
TEST(RegistryTest, SiblingsAreFoundByNameAfterOthersHaveGone) {
  RegKey key;
  for (int i = 0; i < 6; ++i) {
    const std::string name = "N" + std::to_string(i);
    key.SetValue(name, kRegDword, std::string(1, static_cast<char>(i)));
    key.AddSubkey(name)->SetValue("", kRegDword, std::string(1, static_cast<char>(i)));
  }
  // The copy is taken before the deletions, so it still holds all six entries.
  RegKey copy = key;
  for (const char* gone : {"n1", "N4", "n0"}) {
    EXPECT_TRUE(key.DeleteValue(gone));
    EXPECT_TRUE(key.RemoveSubkey(gone));
  }
  key.SetValue("n1", kRegSz, "again");  // a new value goes at the end
  EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"N2", "N3", "N5", "n1"}));
  for (int i : {2, 3, 5}) {
    const std::string name = "n" + std::to_string(i);
    SCOPED_TRACE(name);
    ASSERT_NE(key.FindValue(name), nullptr);
    EXPECT_EQ(key.FindValue(name)->data, std::string(1, static_cast<char>(i)));
    ASSERT_NE(key.FindSubkey(name), nullptr);
    EXPECT_EQ(key.FindSubkey(name)->FindValue("")->data, std::string(1, static_cast<char>(i)));
  }
  EXPECT_EQ(key.FindValue("N1")->data, "again");
  for (const char* gone : {"N0", "N1", "N4"}) EXPECT_EQ(key.FindSubkey(gone), nullptr) << gone;
  // A re-added subkey starts with no values and goes at the end.
  EXPECT_EQ(key.AddSubkey("N4")->values().size(), 0u);
  EXPECT_EQ(key.subkeys().back().name(), "N4");
  // The copy has its own names and places.
  EXPECT_EQ(copy.FindValue("N4")->data, std::string(1, '\4'));
  // The returned pointer must point into the copy's own storage, at index 5 because all six
  // subkeys remain there.
  EXPECT_EQ(copy.FindSubkey("n5"), &copy.subkeys()[5]);
}

TEST(RegistryTest, SubkeysKeepCreationOrder) {
  Registry reg;
  // "B" matches the existing "b", so no fourth key is made. The order is creation order, not
  // sorted order.
  for (const char* name : {"b", "A", "c", "B"}) reg.CreateKey(RootKey::kUsers, std::string("S\\") + name);
  EXPECT_EQ(SubkeyNames(*reg.FindKey(RootKey::kUsers, "S")), (std::vector<std::string>{"b", "A", "c"}));
}

TEST(RegistryTest, EqualityNoticesEveryDifference) {
  Registry base;
  RegKey* k = base.CreateKey(RootKey::kLocalMachine, "Software\\Nv");
  k->SetValue("a", kRegSz, Bytes("1\0", 2));
  k->SetValue("b", kRegDword, Bytes("\2\0\0\0", 4));
  base.CreateKey(RootKey::kLocalMachine, "Software\\Nv\\Sub");

  // The copy is never changed. It is compared with base after each change to show that copies
  // share nothing.
  Registry copy = base;
  EXPECT_EQ(copy, base);

  const struct {
    const char* what;
    void (*change)(Registry&);
  } changes[] = {
      {"data", [](Registry& r) { r.FindKey(RootKey::kLocalMachine, "Software\\Nv")->SetValue("a", kRegSz, Bytes("2\0", 2)); }},
      {"type", [](Registry& r) { r.FindKey(RootKey::kLocalMachine, "Software\\Nv")->SetValue("a", kRegExpandSz, Bytes("1\0", 2)); }},
      {"terminator", [](Registry& r) { r.FindKey(RootKey::kLocalMachine, "Software\\Nv")->SetValue("a", kRegSz, "1"); }},
      {"value order", [](Registry& r) {
         // Deleting "a" and adding it back puts it after "b": same contents, different order.
         RegKey* key = r.FindKey(RootKey::kLocalMachine, "Software\\Nv");
         key->DeleteValue("a");
         key->SetValue("a", kRegSz, Bytes("1\0", 2));
       }},
      {"key spelling", [](Registry& r) {
         // The key is re-created as "SUB", which differs only in spelling.
         r.DeleteKey(RootKey::kLocalMachine, "Software\\Nv\\Sub");
         r.CreateKey(RootKey::kLocalMachine, "Software\\Nv\\SUB");
       }},
      {"another root", [](Registry& r) { r.CreateKey(RootKey::kCurrentUser, "Software"); }},
      {"empty key", [](Registry& r) { r.CreateKey(RootKey::kLocalMachine, "Software\\Nv\\Sub\\Empty"); }},
  };
  for (const auto& c : changes) {
    Registry changed = base;
    c.change(changed);
    EXPECT_NE(changed, base) << c.what;
    EXPECT_EQ(copy, base) << c.what;  // the copy is independent
  }
}

}  // namespace
}  // namespace platform::sim

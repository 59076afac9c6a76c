// The registry: keys created, opened and deleted, values of each kind written
// and read back byte for byte (strings without their zero included), sizes
// and ERROR_MORE_DATA, access rights of a handle, names without regard to
// case (double-byte letters too), and the order of enumeration.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry.h"
#include "tests/conformance/registry_scratch.h"
#include "tests/conformance/support.h"

namespace {

using conformance::PlatformTest;
using conformance::ScratchKey;
using namespace platform;

// Each test works in its own key under HKEY_CURRENT_USER, named after the test's scratch folder.
// The key is created in SetUp and deleted with its subkeys in TearDown.
class RegistryTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    scratch_ = std::make_unique<ScratchKey>(kHkeyCurrentUser, conformance::UniqueNameFrom(Scratch()));
    // A failed ASSERT in SetUp stops the test before its body runs, so no test body runs without
    // its key.
    ASSERT_TRUE(scratch_->ok()) << "cannot create HKCU\\" << scratch_->path();
  }
  void TearDown() override {
    // The key is deleted before the base fixture's teardown, the reverse of the order SetUp used.
    scratch_.reset();
    PlatformTest::TearDown();
  }

  Hkey Base() const { return scratch_->get(); }
  // Returns the path of a key below the test's own key, under HKCU.
  std::string Below(const std::string& sub) const { return scratch_->path() + "\\" + sub; }

  // Writes size bytes of data as value name of the test's key.
  void Set(const char* name, Dword type, const void* data, Dword size) {
    // On failure, ASSERT_EQ returns only from Set; the calling test keeps running with the failure
    // recorded and the value name in the message.
    ASSERT_EQ(RegSetValueExA(Base(), name, type, data, size), err::kSuccess) << name;
  }

 private:
  std::unique_ptr<ScratchKey> scratch_;
};

// What a query into a buffer of a given size gave.
struct Query {
  // Status and type start at 0xFFFFFFFF, so a field the call did not write can be told apart from
  // a real result.
  Dword status = 0xFFFFFFFFu;
  Dword type = 0xFFFFFFFFu;
  Dword size = 0;
  std::vector<std::uint8_t> buffer;  // the whole buffer, filled with 0xEE before
};

// The buffer is filled with 0xEE and the size set to the capacity before the call. Afterwards
// q.size holds the size the call reported, and bytes still 0xEE show where it wrote nothing.
Query QueryInto(Hkey key, const char* name, Dword capacity) {
  Query q;
  q.buffer.assign(capacity, 0xEE);
  q.size = capacity;
  q.status = RegQueryValueExA(key, name, &q.type, q.buffer.data(), &q.size);
  return q;
}

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// Creating "Outer\Inner" makes both levels. A second create of the same path in another case, and
// a create of the parent alone, open what exists, as the disposition shows.
TEST_F(RegistryTest, CreateTellsNewFromExistingWhateverTheCase) {
  KeyHandle key;
  Dword disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(Base(), "Outer\\Inner", 0, kKeyAllAccess, &key, &disposition), err::kSuccess);
  EXPECT_TRUE(key.IsValid());
  EXPECT_EQ(disposition, kRegCreatedNewKey);
  ASSERT_EQ(RegCreateKeyExA(Base(), "OUTER\\inner", 0, kKeyRead, &key, &disposition), err::kSuccess);
  EXPECT_EQ(disposition, kRegOpenedExistingKey);
  ASSERT_EQ(RegCreateKeyExA(Base(), "outer", 0, kKeyRead, &key, &disposition), err::kSuccess);
  EXPECT_EQ(disposition, kRegOpenedExistingKey);
}

// A missing key gives not found whether or not its parent exists too. A path that begins with a
// separator is refused as a bad path name instead.
TEST_F(RegistryTest, OpeningAKeyThatIsNotThereFails) {
  const struct {
    const char* sub;
    Dword expected;
  } cases[] = {
      {"Missing", err::kFileNotFound},
      {"Missing\\Deeper", err::kFileNotFound},
      {"\\Leading", err::kBadPathname},
  };
  for (const auto& c : cases) {
    KeyHandle key;
    EXPECT_EQ(RegOpenKeyExA(Base(), c.sub, 0, kKeyRead, &key), c.expected) << c.sub;
    EXPECT_FALSE(key.IsValid()) << c.sub;
  }
}

TEST_F(RegistryTest, PathsFromTheRootIgnoreCaseAndRepeatedSeparators) {
  KeyHandle made;
  ASSERT_EQ(RegCreateKeyExA(Base(), "Mixed\\Child", 0, kKeyAllAccess, &made, nullptr), err::kSuccess);
  Set("x", kRegDword, "\x01\x00\x00\x00", 4);
  // The same key is spelled three ways: in another case, and with a doubled separator plus a
  // trailing one. Every spelling must open it from the root.
  const std::string spellings[] = {
      Below("Mixed\\Child"),
      Below("MIXED\\child"),
      Below("mixed\\\\Child\\"),
  };
  for (const std::string& path : spellings) {
    KeyHandle key;
    EXPECT_EQ(RegOpenKeyExA(kHkeyCurrentUser, path.c_str(), 0, kKeyRead, &key), err::kSuccess) << path;
  }
}

TEST_F(RegistryTest, ValueNamesIgnoreCaseAndKeepTheirSpelling) {
  Set("InstallLocation", kRegSz, "C:\\A", 5);
  // The value is found by a name in another case. Its size, 5, is the four characters of "C:\A"
  // plus the zero counted in Set.
  const Query q = QueryInto(Base(), "INSTALLLOCATION", 16);
  ASSERT_EQ(q.status, err::kSuccess);
  EXPECT_EQ(q.size, 5u);
  // A second write under a lower-case name replaces the same value instead of adding one. The
  // stored name keeps its first spelling, as the enumeration shows.
  Set("installlocation", kRegSz, "C:\\B", 5);  // the same value
  char name[32];
  Dword nameSize = sizeof name;
  ASSERT_EQ(RegEnumValueA(Base(), 0, name, &nameSize, nullptr, nullptr, nullptr), err::kSuccess);
  EXPECT_EQ(std::string(name, nameSize), "InstallLocation");
  // With a single value on the key, index 1 is past the end.
  EXPECT_EQ(RegEnumValueA(Base(), 1, name, &nameSize, nullptr, nullptr, nullptr), err::kNoMoreItems);
  const Query replaced = QueryInto(Base(), "installLOCATION", 16);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(replaced.buffer.data())), "C:\\B");
}

TEST_F(RegistryTest, DoubleByteNamesFoldCaseAndKeepTrailBackslashes) {
  // "表示" has 0x5C ("\") as its second byte; full-width letters have case.
  const std::string table = "\x95\x5C\x8E\xA6";
  KeyHandle key;
  // The name whose second byte is 0x5C is taken as one level, not split at that byte; the
  // enumeration below returns it whole.
  ASSERT_EQ(RegCreateKeyExA(Base(), table.c_str(), 0, kKeyAllAccess, &key, nullptr), err::kSuccess);
  ASSERT_EQ(RegCreateKeyExA(Base(), "\x82\x81\x82\x82", 0, kKeyAllAccess, &key, nullptr),  // ａｂ
            err::kSuccess);
  // The key was created with the lower-case pair, and opening it by the upper-case pair must find
  // it.
  EXPECT_EQ(RegOpenKeyExA(Base(), "\x82\x60\x82\x61", 0, kKeyRead, &key), err::kSuccess);  // ＡＢ
  std::vector<std::string> names;
  for (Dword i = 0;; ++i) {
    char name[64];
    Dword size = sizeof name;
    if (RegEnumKeyExA(Base(), i, name, &size) != err::kSuccess) break;
    names.emplace_back(name, size);
  }
  // The names are sorted by bytes before comparing, so the check does not depend on the order in
  // which each backend enumerates.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"\x82\x81\x82\x82", table}));
}

TEST_F(RegistryTest, SizeQueryAndTooSmallBuffer) {
  Set("Path", kRegSz, "C:\\Prog\\", 9);
  Dword type = 0;
  Dword size = 0;
  // With no buffer but a size, the call reports the type and the stored size: 9, the eight
  // characters plus the zero counted in Set.
  ASSERT_EQ(RegQueryValueExA(Base(), "Path", &type, nullptr, &size), err::kSuccess);
  EXPECT_EQ(type, kRegSz);
  EXPECT_EQ(size, 9u);
  // One byte short: the call reports kMoreData and the needed size of 9, and it still reports the
  // type.
  const Query small = QueryInto(Base(), "Path", 8);
  EXPECT_EQ(small.status, err::kMoreData);
  EXPECT_EQ(small.size, 9u);
  EXPECT_EQ(small.type, kRegSz);
  // An exact fit succeeds; the zero is among the 9 stored bytes, so the buffer reads as a complete
  // string.
  const Query exact = QueryInto(Base(), "Path", 9);
  EXPECT_EQ(exact.status, err::kSuccess);
  EXPECT_EQ(exact.size, 9u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(exact.buffer.data())), "C:\\Prog\\");
  // A buffer without a size is refused; no buffer and no size asks only
  // whether the value exists.
  char buffer[16];
  EXPECT_EQ(RegQueryValueExA(Base(), "Path", nullptr, buffer, nullptr), err::kInvalidParameter);
  EXPECT_EQ(RegQueryValueExA(Base(), "Path", nullptr, nullptr, nullptr), err::kSuccess);
  EXPECT_EQ(RegQueryValueExA(Base(), "Other", nullptr, nullptr, nullptr), err::kFileNotFound);
}

// A string's count decides what is stored; what follows the counted bytes
// decides whether Windows adds the zero the caller left out.
TEST_F(RegistryTest, StringsAreStoredAsCountedAndReadBackExactly) {
  // Set is given count bytes of written, and storedSize is what the registry reports afterwards.
  // "zero follows" counts 3, but its fourth byte is zero and 4 bytes are stored; "no zero" has X
  // there and stays at 3. The expand-string case grows the same way, while binary and dword values
  // keep their count, even a dword of three bytes.
  const struct {
    const char* name;
    Dword type;
    std::vector<std::uint8_t> written;  // the caller's memory
    Dword count;                        // what the caller counted
    Dword storedSize;
  } cases[] = {
      {"terminated", kRegSz, Bytes({'a', 'b', 'c', 0}), 4, 4},
      {"zero follows", kRegSz, Bytes({'a', 'b', 'c', 0}), 3, 4},
      {"no zero", kRegSz, Bytes({'a', 'b', 'c', 'X'}), 3, 3},
      {"two zeros", kRegSz, Bytes({'a', 'b', 'c', 0, 0}), 5, 5},
      {"empty", kRegSz, Bytes({'a'}), 0, 0},
      {"expand, zero follows", kRegExpandSz, Bytes({'%', 'x', '%', 0}), 3, 4},
      {"binary, zero follows", kRegBinary, Bytes({'a', 'b', 0}), 2, 2},
      {"dword of three", kRegDword, Bytes({0x78, 0x56, 0x34, 0x12}), 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Set(c.name, c.type, c.written.data(), c.count);
    Dword size = 0;
    Dword type = 0;
    ASSERT_EQ(RegQueryValueExA(Base(), c.name, &type, nullptr, &size), err::kSuccess);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(size, c.storedSize);
    const Query q = QueryInto(Base(), c.name, 16);
    ASSERT_EQ(q.status, err::kSuccess);
    EXPECT_EQ(q.size, c.storedSize);
    // Each stored byte must match the caller's memory at the same place, including a zero taken
    // from just past the count.
    for (Dword i = 0; i < c.storedSize; ++i) {
      EXPECT_EQ(q.buffer[i], i < c.written.size() ? c.written[i] : 0) << "byte " << i;
    }
  }
}

TEST_F(RegistryTest, StringWithoutZeroGetsOneOnlyWhereTheBufferHasRoom) {
  const char written[] = {'C', ':', '\\', 'D', 'X'};
  // A count of 4 stops before the X, so the value is stored as four bytes without a zero.
  Set("NoZero", kRegSz, written, 4);
  // Room to spare: the zero follows the counted bytes, not counted.
  const Query roomy = QueryInto(Base(), "NoZero", 8);
  ASSERT_EQ(roomy.status, err::kSuccess);
  EXPECT_EQ(roomy.size, 4u);
  EXPECT_EQ(roomy.buffer, Bytes({'C', ':', '\\', 'D', 0, 0xEE, 0xEE, 0xEE}));
  // An exact fit: nothing is written after the counted bytes, so a reader
  // that looks for the zero runs past what it was given.
  const Query exact = QueryInto(Base(), "NoZero", 4);
  ASSERT_EQ(exact.status, err::kSuccess);
  EXPECT_EQ(exact.size, 4u);
  EXPECT_EQ(exact.buffer, Bytes({'C', ':', '\\', 'D'}));
  // A binary value never gets a zero.
  Set("Bin", kRegBinary, written, 4);
  // Bytes 4 and 5 keep their 0xEE because nothing is added after binary data.
  EXPECT_EQ(QueryInto(Base(), "Bin", 6).buffer, Bytes({'C', ':', '\\', 'D', 0xEE, 0xEE}));
}

TEST_F(RegistryTest, DoubleByteStringReadsBackAsWritten) {
  const std::string text = "\x83\x65\x83\x58\x83\x67";  // テスト
  // The count includes the terminating zero, so 7 bytes are stored and read back.
  Set("jp", kRegSz, text.c_str(), static_cast<Dword>(text.size() + 1));
  const Query q = QueryInto(Base(), "jp", 16);
  ASSERT_EQ(q.status, err::kSuccess);
  EXPECT_EQ(q.size, text.size() + 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(q.buffer.data())), text);
}

TEST_F(RegistryTest, DwordAndBinaryValues) {
  const std::uint8_t dword[] = {0x78, 0x56, 0x34, 0x12};
  const std::uint8_t binary[] = {0, 1, 2, 0xFF, 0};
  Set("Number", kRegDword, dword, 4);
  Set("Blob", kRegBinary, binary, 5);
  // A zero-length binary value with no data is accepted, and querying it succeeds with size 0.
  Set("Nothing", kRegBinary, nullptr, 0);
  const Query number = QueryInto(Base(), "Number", 4);
  EXPECT_EQ(number.status, err::kSuccess);
  EXPECT_EQ(number.type, kRegDword);
  EXPECT_EQ(number.buffer, Bytes({0x78, 0x56, 0x34, 0x12}));
  const Query blob = QueryInto(Base(), "Blob", 5);
  EXPECT_EQ(blob.type, kRegBinary);
  EXPECT_EQ(blob.buffer, Bytes({0, 1, 2, 0xFF, 0}));
  const Query nothing = QueryInto(Base(), "Nothing", 2);
  EXPECT_EQ(nothing.status, err::kSuccess);
  EXPECT_EQ(nothing.size, 0u);
}

TEST_F(RegistryTest, DefaultValueIsNamedByNullOrEmptyAndIsAbsentAtFirst) {
  // Before anything is written, neither spelling of the default value's name finds a value.
  for (const char* name : {static_cast<const char*>(nullptr), ""}) {
    Dword size = 0;
    EXPECT_EQ(RegQueryValueExA(Base(), name, nullptr, nullptr, &size), err::kFileNotFound);
  }
  // The value is written under the null name and read under the empty one; size 5 is "dflt" plus
  // its zero.
  Set(nullptr, kRegSz, "dflt", 5);
  const Query viaEmpty = QueryInto(Base(), "", 8);
  EXPECT_EQ(viaEmpty.status, err::kSuccess);
  EXPECT_EQ(viaEmpty.size, 5u);
  // Written under the empty name, this replaces the same value, which reads back under null as 6
  // bytes.
  Set("", kRegSz, "other", 6);
  const Query viaNull = QueryInto(Base(), nullptr, 8);
  EXPECT_EQ(viaNull.size, 6u);
  // Deleting by null removes it, so the empty name finds nothing afterwards.
  EXPECT_EQ(RegDeleteValueA(Base(), nullptr), err::kSuccess);
  EXPECT_EQ(RegQueryValueExA(Base(), "", nullptr, nullptr, nullptr), err::kFileNotFound);
}

TEST_F(RegistryTest, DeletingValues) {
  Set("Gone", kRegSz, "x", 2);
  // Deletion matches the name regardless of case, and a second deletion of the removed value
  // reports not found.
  EXPECT_EQ(RegDeleteValueA(Base(), "GONE"), err::kSuccess);
  EXPECT_EQ(RegQueryValueExA(Base(), "Gone", nullptr, nullptr, nullptr), err::kFileNotFound);
  EXPECT_EQ(RegDeleteValueA(Base(), "Gone"), err::kFileNotFound);
}

TEST_F(RegistryTest, AKeyWithSubkeysIsNotDeleted) {
  KeyHandle key;
  ASSERT_EQ(RegCreateKeyExA(Base(), "Parent\\Child", 0, kKeyAllAccess, &key, nullptr), err::kSuccess);
  key.Reset();
  // A key with a subkey is refused with access denied and left intact, as the opening of its child
  // shows.
  EXPECT_EQ(RegDeleteKeyA(Base(), "Parent"), err::kAccessDenied);
  EXPECT_EQ(RegOpenKeyExA(Base(), "Parent\\Child", 0, kKeyRead, &key), err::kSuccess);
  key.Reset();
  // Deleting the child through a path in another case works; after that the parent has no subkeys
  // and can be deleted.
  EXPECT_EQ(RegDeleteKeyA(Base(), "parent\\CHILD"), err::kSuccess);
  EXPECT_EQ(RegDeleteKeyA(Base(), "Parent"), err::kSuccess);
  EXPECT_EQ(RegOpenKeyExA(Base(), "Parent", 0, kKeyRead, &key), err::kFileNotFound);
  EXPECT_EQ(RegDeleteKeyA(Base(), "Parent"), err::kFileNotFound);
  // A null subkey name is refused here, unlike the empty name that is used below on the key's own
  // handle.
  EXPECT_EQ(RegDeleteKeyA(Base(), nullptr), err::kInvalidParameter);
}

TEST_F(RegistryTest, AHandleOutlivesItsKeyAndIsToldSo) {
  KeyHandle doomed;
  ASSERT_EQ(RegCreateKeyExA(Base(), "Doomed", 0, kKeyAllAccess, &doomed, nullptr), err::kSuccess);
  ASSERT_EQ(RegDeleteKeyA(Base(), "Doomed"), err::kSuccess);
  // The handle to the deleted key stays open, and writes and reads through it report the key as
  // deleted rather than as an invalid handle.
  EXPECT_EQ(RegSetValueExA(doomed.Get(), "v", kRegSz, "a", 2), err::kKeyDeleted);
  EXPECT_EQ(RegQueryValueExA(doomed.Get(), "v", nullptr, nullptr, nullptr), err::kKeyDeleted);

  KeyHandle self;
  ASSERT_EQ(RegCreateKeyExA(Base(), "Self", 0, kKeyAllAccess, &self, nullptr), err::kSuccess);
  EXPECT_EQ(RegDeleteKeyA(self.Get(), ""), err::kSuccess);  // deletes the key itself
  KeyHandle again;
  EXPECT_EQ(RegOpenKeyExA(Base(), "Self", 0, kKeyRead, &again), err::kFileNotFound);
}

TEST_F(RegistryTest, AHandleDoesOnlyWhatItWasOpenedFor) {
  Set("v", kRegSz, "a", 2);
  KeyHandle reader;
  // Below("") ends in a separator, which the spelling test showed is accepted; this opens the
  // test's own key with read rights only.
  ASSERT_EQ(RegOpenKeyExA(kHkeyCurrentUser, Below("").c_str(), 0, kKeyRead, &reader), err::kSuccess);
  EXPECT_EQ(RegQueryValueExA(reader.Get(), "v", nullptr, nullptr, nullptr), err::kSuccess);
  // A read handle may query values but may not set or delete them.
  EXPECT_EQ(RegSetValueExA(reader.Get(), "w", kRegSz, "b", 2), err::kAccessDenied);
  EXPECT_EQ(RegDeleteValueA(reader.Get(), "v"), err::kAccessDenied);

  KeyHandle writer;
  ASSERT_EQ(RegOpenKeyExA(kHkeyCurrentUser, Below("").c_str(), 0, kKeySetValue, &writer), err::kSuccess);
  EXPECT_EQ(RegSetValueExA(writer.Get(), "w", kRegSz, "b", 2), err::kSuccess);
  // The set-value right alone allows writing, but allows neither querying values nor enumerating
  // subkeys.
  EXPECT_EQ(RegQueryValueExA(writer.Get(), "w", nullptr, nullptr, nullptr), err::kAccessDenied);
  char name[16];
  Dword size = sizeof name;
  EXPECT_EQ(RegEnumKeyExA(writer.Get(), 0, name, &size), err::kAccessDenied);
}

TEST_F(RegistryTest, RootsOpenAgainAndAForeignHandleIsRefused) {
  // A null or empty subkey name reopens the root itself.
  for (const char* sub : {static_cast<const char*>(nullptr), ""}) {
    KeyHandle root;
    EXPECT_EQ(RegOpenKeyExA(kHkeyCurrentUser, sub, 0, kKeyRead, &root), err::kSuccess);
    EXPECT_TRUE(root.IsValid());
  }
  KeyHandle key;
  EXPECT_EQ(RegOpenKeyExA(PredefinedKey(0x1234), "x", 0, kKeyRead, &key), err::kInvalidHandle);
}

TEST_F(RegistryTest, SubkeysAreEnumeratedByNameWithoutRegardToCase) {
  // Names of letters and digits only: Wine sorts "_" before letters, Windows
  // after them, because one compares lower-cased names and the other upper.
  for (const char* name : {"beta", "Alpha", "gamma2", "Zed", "gamma10"}) {
    KeyHandle key;
    ASSERT_EQ(RegCreateKeyExA(Base(), name, 0, kKeyAllAccess, &key, nullptr), err::kSuccess);
  }
  std::vector<std::string> names;
  Dword status = err::kSuccess;
  for (Dword i = 0; status == err::kSuccess; ++i) {
    char name[32];
    Dword size = sizeof name;
    status = RegEnumKeyExA(Base(), i, name, &size);
    if (status == err::kSuccess) {
      // The reported size excludes the zero that ends the name.
      EXPECT_EQ(size, std::strlen(name));
      names.emplace_back(name, size);
    }
  }
  EXPECT_EQ(status, err::kNoMoreItems);
  // Order is by name regardless of case, character by character: "Alpha" comes before "beta",
  // "Zed" comes last, and "gamma10" comes before "gamma2" because '1' sorts before '2'.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "gamma10", "gamma2", "Zed"}));

  char small[5];  // "Alpha" and its zero need six bytes
  Dword size = sizeof small;
  EXPECT_EQ(RegEnumKeyExA(Base(), 0, small, &size), err::kMoreData);
}

TEST_F(RegistryTest, ValuesAreEnumeratedWithTypeAndData) {
  Set("Text", kRegSz, "abc", 4);
  Set("Number", kRegDword, "\x05\x00\x00\x00", 4);
  std::vector<std::pair<std::string, Dword>> seen;
  for (Dword i = 0;; ++i) {
    char name[32];
    Dword nameSize = sizeof name;
    Dword type = 0;
    std::uint8_t data[8];
    Dword dataSize = sizeof data;
    // The 8-byte data buffer holds either value, since both are 4 bytes long.
    const Dword status = RegEnumValueA(Base(), i, name, &nameSize, &type, data, &dataSize);
    if (status == err::kNoMoreItems) break;
    ASSERT_EQ(status, err::kSuccess);
    seen.emplace_back(std::string(name, nameSize), type);
    EXPECT_EQ(dataSize, 4u);
  }
  // The order of values is the registry's own: Windows keeps the order of
  // creation, Wine sorts them.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, Dword>>{{"Number", kRegDword}, {"Text", kRegSz}}));

  char name[32];
  Dword nameSize = sizeof name;
  std::uint8_t data[2];
  Dword dataSize = sizeof data;
  // A 2-byte data buffer is too small, so the call reports kMoreData and the 4 bytes needed. Both
  // values are 4 bytes long, so the result does not depend on which one index 0 names.
  EXPECT_EQ(RegEnumValueA(Base(), 0, name, &nameSize, nullptr, data, &dataSize), err::kMoreData);
  EXPECT_EQ(dataSize, 4u);
  char tiny[2];
  Dword tinySize = sizeof tiny;
  // A 2-byte name buffer cannot hold either name with its zero.
  EXPECT_EQ(RegEnumValueA(Base(), 0, tiny, &tinySize, nullptr, nullptr, nullptr), err::kMoreData);
}

// What the run's deletions of values rely on: a value that is not there is
// told and nothing changes; deleting one value leaves its neighbours, the
// same name in a subkey, and everything a handle without the right to set
// values cannot touch.
TEST_F(RegistryTest, DeletingAValueTouchesThatValueOnly) {
  // True when the value can be queried through the given handle.
  auto exists = [](Hkey key, const char* name) {
    return RegQueryValueExA(key, name, nullptr, nullptr, nullptr) == err::kSuccess;
  };
  // 12 counts the 11 characters plus the zero.
  Set("qlxupdater", kRegSz, "C:\\u.exe /r", 12);
  Set("qlxupdater2", kRegSz, "x", 2);
  // The key's default value, deleted below under the empty name.
  Set(nullptr, kRegSz, "d", 2);
  KeyHandle child;
  ASSERT_EQ(RegCreateKeyExA(Base(), "Child", 0, kKeyAllAccess, &child, nullptr), err::kSuccess);
  // A value of the same name in a subkey, which the deletions on the parent must leave in place.
  ASSERT_EQ(RegSetValueExA(child.Get(), "qlxupdater", kRegSz, "c", 2), err::kSuccess);

  const struct {
    const char* name;
    Dword expected;
  } deletions[] = {
      {"Missing", err::kFileNotFound},
      {"qlxupdate", err::kFileNotFound},  // a prefix of a name is no name
      {"QLXUPDATER", err::kSuccess},
      {"qlxupdater", err::kFileNotFound},  // gone already
      {"", err::kSuccess},                 // the default value
      {nullptr, err::kFileNotFound},
  };
  for (const auto& d : deletions) {
    // Every deletion goes through the test's own key with full rights. "" removes the default
    // value, so the null name that follows finds nothing.
    EXPECT_EQ(RegDeleteValueA(Base(), d.name), d.expected) << (d.name ? d.name : "(null)");
  }
  EXPECT_FALSE(exists(Base(), "qlxupdater"));
  EXPECT_FALSE(exists(Base(), nullptr));
  EXPECT_TRUE(exists(Base(), "qlxupdater2"));
  EXPECT_TRUE(exists(child.Get(), "qlxupdater")) << "the subkey's value of the same name stays";

  KeyHandle reader;
  // This handle has only the right to query values.
  ASSERT_EQ(RegOpenKeyExA(Base(), "Child", 0, kKeyQueryValue, &reader), err::kSuccess);
  EXPECT_EQ(RegDeleteValueA(reader.Get(), "qlxupdater"), err::kAccessDenied);
  EXPECT_EQ(RegDeleteValueA(reader.Get(), "Missing"), err::kAccessDenied)
      << "the right is checked before the name";
  EXPECT_TRUE(exists(child.Get(), "qlxupdater"));

  child.Reset();
  reader.Reset();
  KeyHandle doomed;
  // Both other handles are closed above, and this one stays open across the deletion; deleting a
  // value through it afterwards reports the key as deleted.
  ASSERT_EQ(RegOpenKeyExA(Base(), "Child", 0, kKeyAllAccess, &doomed), err::kSuccess);
  ASSERT_EQ(RegDeleteKeyA(Base(), "Child"), err::kSuccess);
  EXPECT_EQ(RegDeleteValueA(doomed.Get(), "qlxupdater"), err::kKeyDeleted);
}

}  // namespace

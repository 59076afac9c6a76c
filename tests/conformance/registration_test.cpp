// Component registration on both backends: a filter registration's merit is
// rewritten in place and nothing else of it, refusals leave the registry as
// it was, and the registration program is started with the switches and the
// quoted path and waited for.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "system/registration.h"
#include "tests/conformance/other_programs.h"
#include "tests/conformance/registry_scratch.h"
#include "tests/conformance/support.h"

namespace {

using namespace platform;
using conformance::ScratchKey;

class RegistrationTest : public conformance::OtherProgramsTest {};

// Returns the FilterData bytes of the key at path under root and sets *type. The vector is empty
// when the key or the value cannot be read, which is what the "no value" case expects.
std::vector<std::uint8_t> ReadData(Hkey root, const std::string& path, Dword* type) {
  KeyHandle key;
  if (RegOpenKeyExA(root, path.c_str(), 0, kKeyRead, &key) != err::kSuccess) return {};
  // 4096 bytes exceed every value written here; the vector is then cut to the size the query
  // returned.
  std::vector<std::uint8_t> data(4096);
  Dword size = static_cast<Dword>(data.size());
  if (RegQueryValueExA(key.Get(), "FilterData", type, data.data(), &size) != err::kSuccess) return {};
  data.resize(size);
  return data;
}

// SetFilterMerit is given 0x200000 for each stored form of FilterData. Where it succeeds, only the
// four merit bytes after the version change; where it fails, the value and its type stay as
// written.
TEST_F(RegistrationTest, MeritIsRewrittenInPlace) {
  ScratchKey scratch(kHkeyCurrentUser, conformance::UniqueNameFrom(Scratch()));
  ASSERT_TRUE(scratch.ok());
  struct Case {
    const char* what;
    Dword type;
    std::vector<std::uint8_t> data;  // empty: no value at all
    bool result;
  };
  std::vector<std::uint8_t> sixty(60);
  for (std::size_t i = 0; i < sixty.size(); ++i) sixty[i] = static_cast<std::uint8_t>(0xA0 + i);
  // Bytes 4 to 7 hold the merit little-endian after a four-byte version; compared with 0x200000,
  // only byte 6 differs.
  sixty[4] = 0x00, sixty[5] = 0x00, sixty[6] = 0x60, sixty[7] = 0x00;  // MERIT_NORMAL
  const Case cases[] = {
      {"a 60-byte registration", kRegBinary, sixty, true},
      {"exactly a version and a merit", kRegBinary, {2, 0, 0, 0, 0, 0, 0x80, 0}, true},
      {"too short for a merit", kRegBinary, {2, 0, 0, 0, 0, 0, 0x80}, false},
      {"one byte", kRegBinary, {7}, false},
      {"a string, not binary", kRegSz, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 0}, false},
      {"no value", kRegBinary, {}, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own subkey, so no value from an earlier case remains.
    const std::string path = scratch.path() + "\\filter" + std::to_string(n++);
    {
      // The handle is scoped to this block, so the key is closed before SetFilterMerit opens it.
      KeyHandle key;
      ASSERT_EQ(RegCreateKeyExA(kHkeyCurrentUser, path.c_str(), 0, kKeyAllAccess, &key, nullptr), err::kSuccess);
      if (!c.data.empty())
        ASSERT_EQ(RegSetValueExA(key.Get(), "FilterData", c.type, c.data.data(), static_cast<Dword>(c.data.size())),
                  err::kSuccess);
    }
    sys::RegistrationHelper helper;
    EXPECT_EQ(helper.SetFilterMerit(0x200000, kHkeyCurrentUser, path.c_str()), c.result);
    Dword type = 0;
    const std::vector<std::uint8_t> after = ReadData(kHkeyCurrentUser, path, &type);
    std::vector<std::uint8_t> expected = c.data;
    // Success puts 0x200000 into bytes 4 to 7 as 00 00 20 00; the 8-byte case is the shortest
    // value that holds them.
    if (c.result) expected[4] = 0x00, expected[5] = 0x00, expected[6] = 0x20, expected[7] = 0x00;
    EXPECT_EQ(after, expected);
    // The type is compared only when a value was written; with none, ReadData returns empty and
    // type tells nothing.
    if (!c.data.empty()) {
      EXPECT_EQ(type, c.type);
    }
  }
  // A filter that is not registered: false, and no key is made for it.
  const std::string missing = scratch.path() + "\\unregistered";
  sys::RegistrationHelper helper;
  EXPECT_FALSE(helper.SetFilterMerit(0x5FFFFF, kHkeyCurrentUser, missing.c_str()));
  KeyHandle key;
  // Not found here shows that SetFilterMerit created no key for the missing filter.
  EXPECT_EQ(RegOpenKeyExA(kHkeyCurrentUser, missing.c_str(), 0, kKeyRead, &key), err::kFileNotFound);
}

TEST_F(RegistrationTest, RegistrationProgramRegistersAndUnregisters) {
  // A folder with a space: the path goes in double quotes.
  const std::string dir = Scratch() + "with space\\";
  // The folder is created without its trailing separator.
  ASSERT_TRUE(CreateDirectoryA(dir.substr(0, dir.size() - 1).c_str()));
  const std::string library = dir + "server.dll";
  Track(library);
  ASSERT_TRUE(conformance::InstallFixture(conformance::Fixture::SelfRegistering, library));
  auto registered = [] {
    KeyHandle key;
    Dword type = 0, size = 0;
    return RegOpenKeyExA(kHkeyLocalMachine, conformance::kSelfRegistrationKey, 0, kKeyRead, &key) == err::kSuccess &&
           RegQueryValueExA(key.Get(), "Server", &type, nullptr, &size) == err::kSuccess;
  };
  // A registration left by an earlier run is removed first, so registered() stays false until this
  // call registers.
  conformance::DeleteKeyTree(kHkeyLocalMachine, conformance::kSelfRegistrationKey);

  sys::RegistrationHelper helper;
  const Dword before = GetTickCount();
  EXPECT_TRUE(helper.RunRegsvr32(library.c_str(), false));
  // Subtracting as Dword gives the right interval even if the tick count wraps between the two
  // readings.
  const Dword waited = GetTickCount() - before;
  EXPECT_GE(waited, 500u) << "10 ms before the start and 500 ms after it";
  EXPECT_TRUE(conformance::WaitFor(registered));

  EXPECT_TRUE(helper.RunRegsvr32(library.c_str(), true));
  EXPECT_TRUE(conformance::WaitFor([&] { return !registered(); }));
  EXPECT_FALSE(helper.RunRegsvr32(nullptr, false));
  // This key lives under HKLM outside any scratch key, so it is removed here.
  conformance::DeleteKeyTree(kHkeyLocalMachine, conformance::kSelfRegistrationKey);
}

}  // namespace

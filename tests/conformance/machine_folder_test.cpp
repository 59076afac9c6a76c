// A sample machine folder (tests/fixtures/machines) seen through the platform
// calls: on the simulation the machine loaded from the folder, under Wine
// the prefix that scripts/machine-to-wine.sh made from it. Both must show the
// same registry values, files, attributes, write times and Windows release.
// Runs when UPD_MACHINE_FOLDER holds the folder's host path; skips otherwise.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/library.h"
#include "platform/registry.h"
#include "platform/system_info.h"
#include "tests/conformance/machine_folder_support.h"
#include "tests/conformance/support.h"

namespace {

using conformance::PlatformTest;
using namespace platform;

// What the sample machines are, as their machine.ini says.
struct SampleMachine {
  const char* folderName;
  bool sixtyFourBit;
  Dword major, minor, build;
};

const SampleMachine kSamples[] = {
    {"small32", false, 5, 1, 2600},  // Version=winxp
    {"small64", true, 6, 1, 7601},   // Version=win7, SixtyFourBit=yes
};

std::string Bytes(const char* data, std::size_t size) { return std::string(data, size); }

// "バリリダ" in code page 932.
const std::string kSuiteName = "\x83\x6F\x83\x8A\x83\x8A\x83\x5F";

class MachineFolderTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    const char* env = std::getenv("UPD_MACHINE_FOLDER");
    if (!env || !*env) GTEST_SKIP() << "UPD_MACHINE_FOLDER names no machine folder";
    std::string folder = env;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const std::string name = folder.substr(folder.find_last_of('/') + 1);
    for (const SampleMachine& s : kSamples)
      if (name == s.folderName) sample_ = &s;
    ASSERT_NE(sample_, nullptr) << folder << " is not one of the sample machines this test knows";
    scope_ = std::make_unique<conformance::MachineFolderScope>(folder);
    ASSERT_EQ(scope_->Error(), "");
  }
  void TearDown() override {
    scope_.reset();
    PlatformTest::TearDown();
  }

  const SampleMachine* sample_ = nullptr;

 private:
  std::unique_ptr<conformance::MachineFolderScope> scope_;
};

TEST_F(MachineFolderTest, RegistryValuesReadBackWithTheirTypesAndBytes) {
  struct Case {
    Hkey root;
    std::string key;
    std::string name;
    Dword type;
    std::string data;
  };
  const std::string suite = "SOFTWARE\\Nv\\Varirida";
  const Case cases[] = {
      {kHkeyLocalMachine, suite, "Version", kRegSz, Bytes("10.31\0", 6)},
      {kHkeyLocalMachine, suite, "InstallDir", kRegSz, Bytes("C:\\Program Files\\Nv\\Varirida\0", 29)},
      {kHkeyLocalMachine, suite, "Flags", kRegDword, Bytes("\x05\0\0\0", 4)},
      {kHkeyLocalMachine, suite, "Signature", kRegBinary, Bytes("\x00\xFF\x5C\x81\x7E", 5)},
      {kHkeyLocalMachine, suite, "Filters", kRegMultiSz, Bytes("NvFilt\0NvCd\0\0", 13)},
      {kHkeyLocalMachine, suite, "LogPath", kRegExpandSz, Bytes("%TEMP%\\nv.log\0", 14)},
      // "表示名" = "バリリダ 10.31"; 表 ends in 0x5C, which is no separator here.
      {kHkeyCurrentUser, "Software\\Nv\\" + kSuiteName, "\x95\x5C\x8E\xA6\x96\xBC", kRegSz,
       kSuiteName + Bytes(" 10.31\0", 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyHandle key;
    ASSERT_EQ(RegOpenKeyExA(c.root, c.key.c_str(), 0, kKeyRead, &key), err::kSuccess);
    Dword type = 0;
    char data[256] = {};
    Dword size = sizeof data;
    ASSERT_EQ(RegQueryValueExA(key.Get(), c.name.c_str(), &type, data, &size), err::kSuccess);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(std::string(data, size), c.data);
  }
}

TEST_F(MachineFolderTest, FilesHaveTheirContentReadOnlyBitAndWriteTime) {
  std::string data;
  for (int i = 0; i < 256; ++i) data.push_back(static_cast<char>(i));
  data += Bytes("\x00\x1A\r\n\x5C", 5);
  struct Case {
    std::string path;  // as the updater names it
    std::string content;
    bool readOnly;
    std::uint64_t lastWrite;
  };
  const Case cases[] = {
      // "読んでね.txt"; its text is "バリリダ 10.31 をお使いいただきありがとうございます。".
      {"C:\\Program Files\\Nv\\Varirida\\\x93\xC7\x82\xF1\x82\xC5\x82\xCB.txt",
       kSuiteName + " 10.31 \x82\xF0\x82\xA8\x8E\x67\x82\xA2\x82\xA2\x82\xBD\x82\xBE\x82\xAB\x82\xA0\x82\xE8\x82\xAA"
                    "\x82\xC6\x82\xA4\x82\xB2\x82\xB4\x82\xA2\x82\xDC\x82\xB7\x81\x42\r\n",
       true, 133497000001234567ull},
      {"C:\\Program Files\\Nv\\Varirida\\Varirida.dat", data, false, 133486382455000000ull},
      // Placed in SysWOW64 on the 64-bit machine: the updater's system folder.
      {"C:\\Windows\\system32\\nvtest32.dll", Bytes("MZ nvtest32: a 32-bit library\x00\x01", 31), false,
       133932528000000000ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Dword attributes = GetFileAttributesA(c.path.c_str());
    ASSERT_NE(attributes, kInvalidFileAttributes);
    EXPECT_EQ((attributes & kAttrReadOnly) != 0, c.readOnly);
    EXPECT_EQ(attributes & kAttrDirectory, 0u);
    EXPECT_EQ(ReadFileBytes(c.path), std::vector<std::uint8_t>(c.content.begin(), c.content.end()));
    {
      FileHandle file = CreateFileA(c.path.c_str(), kGenericRead, kFileShareRead, kOpenExisting, kAttrNormal);
      ASSERT_TRUE(file);
      FileTime written;
      ASSERT_TRUE(GetFileTime(file, nullptr, nullptr, &written));
      EXPECT_EQ(written.Value(), c.lastWrite);
    }
    FileHandle writer = CreateFileA(c.path.c_str(), kGenericWrite, kFileShareRead, kOpenExisting, kAttrNormal);
    EXPECT_EQ(static_cast<bool>(writer), !c.readOnly);
  }
}

TEST_F(MachineFolderTest, SixtyFourBitSystemFilesStayOutOfTheUpdatersSystemFolder) {
  // small64 keeps nvtest64.dll in drive_c/Windows/system32, the real 64-bit
  // folder, which the 32-bit updater never sees; small32 has no such file.
  EXPECT_EQ(GetFileAttributesA("C:\\Windows\\system32\\nvtest64.dll"), kInvalidFileAttributes);
}

TEST_F(MachineFolderTest, ReportsTheMachinesWindowsReleaseAndBitness) {
  OsVersionInfoEx info;
  info.size = kOsVersionInfoExSize;
  ASSERT_TRUE(GetVersionExA(&info));
  EXPECT_EQ(info.platformId, kVerPlatformWin32Nt);
  EXPECT_EQ(info.majorVersion, sample_->major);
  EXPECT_EQ(info.minorVersion, sample_->minor);
  EXPECT_EQ(info.buildNumber, sample_->build);

  LibraryHandle kernel32(LoadLibraryA("kernel32.dll"));
  ASSERT_TRUE(kernel32);
  int wow64 = 0;
  if (auto isWow64 = GetProc<IsWow64ProcessFn>(kernel32.Get(), "IsWow64Process")) {
    ASSERT_NE(isWow64(GetCurrentProcess(), &wow64), 0);
  }
  EXPECT_EQ(wow64 != 0, sample_->sixtyFourBit);
}

}  // namespace

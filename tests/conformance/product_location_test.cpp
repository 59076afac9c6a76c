// The installed-product location on the real registry and file system:
// ReadFolderValue on values as they are really stored and returned (strings
// without their zero, binary values, double-byte characters, values that fill
// the 260-byte buffer), ReadProductVersion on version resources written here,
// and GetFreeDiskSpace of folders that exist, are files or are missing.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/pe_writer.h"
#include "formats/version_info_writer.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "install/product_location.h"
#include "tests/conformance/registry_scratch.h"
#include "tests/conformance/support.h"

namespace {

using conformance::PlatformTest;
using conformance::ScratchKey;
using namespace platform;
namespace pe = formats::pe;

// ReadFolderValue reads under HKEY_LOCAL_MACHINE, so the test's key is there
// (Wine lets any user write it; on Windows the suite needs an administrator).
class ReadFolderValueTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    scratch_ = std::make_unique<ScratchKey>(kHkeyLocalMachine, conformance::UniqueNameFrom(Scratch()));
    ASSERT_TRUE(scratch_->ok()) << "cannot create HKLM\\" << scratch_->path();
  }
  void TearDown() override {
    scratch_.reset();
    PlatformTest::TearDown();
  }

  std::unique_ptr<ScratchKey> scratch_;
};

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

TEST_F(ReadFolderValueTest, ValuesAsStoredBecomeFolders) {
  // A path of n bytes that ends in "\" and starts like a real folder.
  auto pathOf = [](std::size_t n) { return "C:\\" + Repeat('a', n - 4) + "\\"; };
  const struct {
    const char* name;
    Dword type;
    std::string memory;  // the writer's bytes; count of them are stored
    std::size_t count;
    bool ok;
    std::string folder;
  } cases[] = {
      {"plain", kRegSz, std::string("C:\\Data\0", 8), 8, true, "C:\\Data\\"},
      {"ends in separator", kRegSz, std::string("C:\\Data\\\0", 9), 9, true, "C:\\Data\\"},
      {"empty", kRegSz, std::string("\0", 1), 1, true, ""},
      {"stored empty", kRegSz, "", 0, true, ""},
      {"no zero", kRegSz, "C:\\DataX", 7, true, "C:\\Data\\"},
      {"binary", kRegBinary, "C:\\Bin", 6, true, "C:\\Bin\\"},
      {"zero inside", kRegBinary, std::string("C:\\A\0junk", 9), 9, true, "C:\\A\\"},
      // 表 ends in the byte of "\" but is one character: a separator is added.
      {"double-byte end", kRegSz, std::string("C:\\\x95\x5C\0", 6), 6, true, "C:\\\x95\x5C\\"},
      {"double-byte then separator", kRegSz, std::string("C:\\\x95\x5C\\\0", 7), 7, true,
       "C:\\\x95\x5C\\"},
      {"259 with separator", kRegSz, pathOf(259) + '\0', 260, true, pathOf(259)},
      {"259 without separator, no room for one", kRegSz, pathOf(260).substr(0, 259) + '\0', 260, false, ""},
      {"260 without zero", kRegBinary, pathOf(260) + 'X', 260, false, ""},
      {"too long", kRegSz, pathOf(300) + '\0', 301, false, ""},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(RegSetValueExA(scratch_->get(), c.name, c.type, c.memory.data(), static_cast<Dword>(c.count)),
              err::kSuccess)
        << c.name;
  }
  for (const auto& c : cases) {
    std::string folder = "stale";
    EXPECT_EQ(install::ReadFolderValue(&folder, scratch_->path().c_str(), c.name), c.ok) << c.name;
    EXPECT_EQ(folder, c.folder) << c.name;
  }
}

TEST_F(ReadFolderValueTest, MissingKeyOrValueIsAFailure) {
  std::string folder = "stale";
  EXPECT_FALSE(install::ReadFolderValue(&folder, scratch_->path().c_str(), "Path"));
  EXPECT_EQ(folder, "");
  EXPECT_FALSE(install::ReadFolderValue(&folder, (scratch_->path() + "\\Missing").c_str(), "Path"));
  EXPECT_FALSE(install::ReadFolderValue(nullptr, scratch_->path().c_str(), "Path"));
}

// Returns an image whose version resource holds the given string tables and
// translations, or one without a version resource when version is empty.
std::vector<std::uint8_t> KeyFile(const std::optional<pe::VersionResourceSpec>& version) {
  pe::ImageSpec content;
  if (version) {
    std::optional<std::vector<std::uint8_t>> data = pe::BuildVersionResource(*version);
    EXPECT_TRUE(data);
    content.resources.push_back({pe::ResourceKey::FromId(pe::kRtVersion), pe::ResourceKey::FromId(1), 0,
                              data.value_or(std::vector<std::uint8_t>())});
  } else {
    content.resources.push_back(
        {pe::ResourceKey::FromId(pe::kRtRcData), pe::ResourceKey::FromId(7), 0, {1, 2, 3}});
  }
  std::optional<std::vector<std::uint8_t>> image = pe::BuildPeImage(content);
  EXPECT_TRUE(image);
  return image.value_or(std::vector<std::uint8_t>());
}

pe::VersionResourceSpec Version(std::vector<pe::VersionStringTable> tables,
                                std::vector<pe::Translation> translations) {
  pe::VersionResourceSpec content;
  content.fixed = pe::MakeFixedFileInfo({10, 32, 0, 0}, {10, 32, 0, 0});
  content.stringTables = std::move(tables);
  content.translations = std::move(translations);
  return content;
}

// Makes the first translation entry two bytes long: a value too short to hold
// a language and a code page.
std::vector<std::uint8_t> WithShortTranslation(std::vector<std::uint8_t> image) {
  const std::u16string key = u"Translation";
  std::vector<std::uint8_t> pattern;
  for (char16_t c : key) {
    pattern.push_back(static_cast<std::uint8_t>(c));
    pattern.push_back(0);
  }
  for (std::size_t i = 6; i + pattern.size() <= image.size(); ++i) {
    if (std::equal(pattern.begin(), pattern.end(), image.begin() + static_cast<std::ptrdiff_t>(i))) {
      image[i - 4] = 2;  // wValueLength of the block whose key starts here
      image[i - 3] = 0;
      break;
    }
  }
  return image;
}

class ReadProductVersionTest : public PlatformTest {};

TEST_F(ReadProductVersionTest, TextOfTheFirstTranslationsTable) {
  const pe::Translation ja{0x0411, 0x04B0};
  const pe::Translation en{0x0409, 0x04E4};
  const std::u16string tooLong(300, u'9');
  const struct {
    const char* name;
    std::vector<std::uint8_t> image;
    bool ok;
    std::string version;
  } cases[] = {
      {"japanese", KeyFile(Version({{ja, {{u"ProductVersion", u"10.32"}}}}, {ja})), true, "10.32"},
      {"first of two translations",
       KeyFile(Version({{ja, {{u"ProductVersion", u"10.32"}}}, {en, {{u"ProductVersion", u"9.0"}}}}, {en, ja})),
       true, "9.0"},
      {"double-byte text", KeyFile(Version({{ja, {{u"ProductVersion", u"10.32 ベータ"}}}}, {ja})), true,
       "10.32 \x83\x78\x81\x5B\x83\x5E"},
      {"empty text", KeyFile(Version({{ja, {{u"ProductVersion", u""}}}}, {ja})), true, ""},
      {"no ProductVersion", KeyFile(Version({{ja, {{u"FileVersion", u"10.32"}}}}, {ja})), false, ""},
      {"table of another translation", KeyFile(Version({{ja, {{u"ProductVersion", u"10.32"}}}}, {en})), false,
       ""},
      {"no translation", KeyFile(Version({{ja, {{u"ProductVersion", u"10.32"}}}}, {})), false, ""},
      {"short translation",
       WithShortTranslation(KeyFile(Version({{ja, {{u"ProductVersion", u"10.32"}}}}, {ja}))), false, ""},
      {"text longer than a path buffer", KeyFile(Version({{ja, {{u"ProductVersion", tooLong}}}}, {ja})), false,
       ""},
      {"no version resource", KeyFile(std::nullopt), false, ""},
      {"not an image", {'M', 'Z', 0, 0}, false, ""},
  };
  const std::string dir = Scratch();
  for (const auto& c : cases) {
    const std::string path = dir + c.name + ".dll";
    ASSERT_TRUE(WriteFileBytes(path, c.image)) << c.name;
    std::string version = "stale";
    EXPECT_EQ(install::ReadProductVersion(path.c_str(), &version), c.ok) << c.name;
    EXPECT_EQ(version, c.version) << c.name;
  }
}

TEST_F(ReadProductVersionTest, PathMustNameAnExistingFile) {
  const std::string dir = Scratch();
  std::string version = "stale";
  EXPECT_FALSE(install::ReadProductVersion((dir + "missing.exe").c_str(), &version));
  EXPECT_EQ(version, "");
  EXPECT_FALSE(install::ReadProductVersion(dir.c_str(), &version));
  EXPECT_FALSE(install::ReadProductVersion(nullptr, &version));
}

class FreeDiskSpaceTest : public PlatformTest {};

TEST_F(FreeDiskSpaceTest, MeasuresExistingFoldersOnly) {
  const std::string dir = Scratch();
  ASSERT_TRUE(WriteFileBytes(dir + "file.txt", {1}));
  bool ok = false;
  const double space = install::GetFreeDiskSpace(dir.c_str(), &ok);
  EXPECT_TRUE(ok);
  EXPECT_GT(space, 0.0);
  std::uint64_t caller = 0, total = 0, totalFree = 0;
  ASSERT_TRUE(GetDiskFreeSpaceExA(dir.c_str(), &caller, &total, &totalFree));
  EXPECT_GE(total, totalFree);
  EXPECT_GE(totalFree, caller);

  // An empty folder is measured like any other, with or without its "\".
  ASSERT_TRUE(CreateDirectoryA((dir + "empty").c_str()));
  for (const std::string& empty : {dir + "empty", dir + "empty\\"}) {
    ok = false;
    EXPECT_GT(install::GetFreeDiskSpace(empty.c_str(), &ok), 0.0) << empty;
    EXPECT_TRUE(ok) << empty;
  }
  RemoveDirectoryA((dir + "empty").c_str());

  const struct {
    std::string folder;
    Dword error;
  } failures[] = {
      {dir + "file.txt", err::kDirectory},
      {dir + "missing", err::kFileNotFound},
      {dir + "missing\\deeper\\", err::kPathNotFound},
      {"", err::kPathNotFound},  // an install folder that is not known
  };
  for (const auto& f : failures) {
    ok = true;
    EXPECT_EQ(install::GetFreeDiskSpace(f.folder.c_str(), &ok), 0.0) << f.folder;
    EXPECT_FALSE(ok) << f.folder;
    EXPECT_FALSE(GetDiskFreeSpaceExA(f.folder.c_str(), nullptr, nullptr, nullptr)) << f.folder;
    EXPECT_EQ(GetLastError(), f.error) << f.folder;
  }
}

}  // namespace

// Version resources: a PE file written by package/pe_writer with a version
// resource is read back through GetFileVersionInfoSizeA, GetFileVersionInfoA
// and VerQueryValueA, strings in their ANSI form; files without one, or no PE
// at all, or missing, are refused. Also the writer's padding to an exact size.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "formats/pe_writer.h"
#include "formats/version_info_writer.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/version.h"
#include "tests/conformance/support.h"

namespace {

using conformance::PlatformTest;
using namespace platform;
namespace pe = formats::pe;

// Language 0x0411 and code page 0x04B0; the sub-block paths below spell this pair as "041104b0",
// and the Translation value holds it as the little-endian bytes 11 04 B0 04.
constexpr pe::Translation kJapaneseUnicode{0x0411, 0x04B0};

// The version resource of a Japanese 10.32 build of the suite's key file.
pe::VersionResourceSpec SampleVersion() {
  pe::VersionResourceSpec content;
  content.fixed = pe::MakeFixedFileInfo({10, 32, 0, 3}, {10, 32, 0, 0});
  content.stringTables.push_back({kJapaneseUnicode,
                               {{u"CompanyName", u"Nv"},
                                {u"FileDescription", u"更新プログラム"},
                                {u"ProductVersion", u"10.32"},
                                {u"Comments", u""}}});
  content.translations.push_back(kJapaneseUnicode);
  return content;
}

// Returns an executable image holding resources.
std::vector<std::uint8_t> Image(std::vector<pe::ResourceSpec> resources,
                                std::optional<std::size_t> totalSize = std::nullopt) {
  pe::ImageSpec content;
  content.resources = std::move(resources);
  content.totalSize = totalSize;
  std::string error;
  // On failure the writer returns no value and fills error. The empty image returned below lets
  // the test go on and fail later at the version block's assertion.
  std::optional<std::vector<std::uint8_t>> image = pe::BuildPeImage(content, &error);
  EXPECT_TRUE(image) << error;
  return image.value_or(std::vector<std::uint8_t>());
}

pe::ResourceSpec VersionResource(const pe::VersionResourceSpec& version, std::uint16_t language = 0) {
  std::string error;
  std::optional<std::vector<std::uint8_t>> data = pe::BuildVersionResource(version, &error);
  EXPECT_TRUE(data) << error;
  // The resource has type RT_VERSION, name id 1 and the given language; the default of 0 makes it
  // language-neutral.
  return {pe::ResourceKey::FromId(pe::kRtVersion), pe::ResourceKey::FromId(1), language,
          data.value_or(std::vector<std::uint8_t>())};
}

class VersionTest : public PlatformTest {
 protected:
  // Writes bytes as a file in a fresh scratch folder; returns its path.
  std::string Put(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    // Each call asks Scratch for a new folder, so two Puts of the same name never meet.
    const std::string path = Scratch() + name;
    EXPECT_TRUE(WriteFileBytes(path, bytes)) << path;
    return path;
  }

  // Reads the version block of path; empty when it has none.
  std::vector<std::uint8_t> Block(const std::string& path) {
    // Zero means the file has no readable version resource, and the last error then says why;
    // FilesWithoutAVersionResourceAreRefused checks those codes.
    const Dword size = GetFileVersionInfoSizeA(path.c_str());
    if (size == 0) return {};
    std::vector<std::uint8_t> block(size);
    if (!GetFileVersionInfoA(path.c_str(), size, block.data())) return {};
    return block;
  }
};

// Returns the value as a string of length bytes.
std::string Text(const void* value, unsigned length) {
  // length is the count VerQueryValueA reports. For strings it includes the terminating zero,
  // which is why the expected strings are built with explicit lengths, e.g. 6 for "10.32".
  return std::string(static_cast<const char*>(value), length);
}

TEST_F(VersionTest, ReadsFixedInfoTranslationAndAnsiStrings) {
  const std::string path = Put("key.exe", Image({VersionResource(SampleVersion())}));
  std::vector<std::uint8_t> block = Block(path);
  ASSERT_FALSE(block.empty());

  const void* value = nullptr;
  unsigned length = 0;
  // The root sub-block answers the fixed file info: 52 bytes, read here as 13 32-bit words. Word 0
  // is the signature, and words 2 and 3 are the file version's high and low halves.
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
  ASSERT_EQ(length, 52u);
  std::uint32_t fixed[13];
  std::memcpy(fixed, value, sizeof fixed);
  EXPECT_EQ(fixed[0], 0xFEEF04BDu);
  EXPECT_EQ(fixed[2], 0x000A0020u);  // file version 10.32
  EXPECT_EQ(fixed[3], 0x00000003u);  // .0.3

  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length));
  EXPECT_EQ(Text(value, length), std::string("\x11\x04\xB0\x04", 4));

  const struct {
    const char* subBlock;
    std::string text;  // ANSI, with its zero
  } strings[] = {
      {"\\StringFileInfo\\041104b0\\ProductVersion", std::string("10.32", 6)},
      {"\\StringFileInfo\\041104B0\\productversion", std::string("10.32", 6)},
      {"StringFileInfo\\041104b0\\CompanyName", std::string("Nv", 3)},
      {"\\StringFileInfo\\041104b0\\FileDescription",
       std::string("\x8D\x58\x90\x56\x83\x76\x83\x8D\x83\x4F\x83\x89\x83\x80", 15)},
      {"\\StringFileInfo\\041104b0\\Comments", std::string("", 1)},
  };
  for (const auto& s : strings) {
    ASSERT_TRUE(VerQueryValueA(block.data(), s.subBlock, &value, &length)) << s.subBlock;
    EXPECT_EQ(Text(value, length), s.text) << s.subBlock;
    // Every answer points into the caller's block.
    const auto* p = static_cast<const std::uint8_t*>(value);
    EXPECT_TRUE(p >= block.data() && p + length <= block.data() + block.size()) << s.subBlock;
  }
  // An earlier answer is not overwritten by a later one.
  const void* first = nullptr;
  // The first pointer must still read "Nv" after a second query, so answers are not served from
  // one shared buffer that each call refills.
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\041104b0\\CompanyName", &first, &length));
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\041104b0\\ProductVersion", &value, &length));
  EXPECT_STREQ(static_cast<const char*>(first), "Nv");
}

TEST_F(VersionTest, MissingBlocksAreRefusedAndValuelessBlocksAreEmpty) {
  const std::string path = Put("key.exe", Image({VersionResource(SampleVersion())}));
  std::vector<std::uint8_t> block = Block(path);
  ASSERT_FALSE(block.empty());
  const void* value = nullptr;
  // The preset 99 is never checked; only the result and the last error are.
  unsigned length = 99;
  for (const char* missing : {"\\StringFileInfo\\040904b0\\ProductVersion",
                              "\\StringFileInfo\\041104b0\\FileVersion", "\\Nothing"}) {
    SetLastError(0);
    EXPECT_FALSE(VerQueryValueA(block.data(), missing, &value, &length)) << missing;
    EXPECT_EQ(GetLastError(), err::kResourceTypeNotFound) << missing;
  }
  // The block exists but carries no value of its own, so the call succeeds with a length of 0.
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo", &value, &length));
  EXPECT_EQ(length, 0u);
}

TEST_F(VersionTest, FilesWithoutAVersionResourceAreRefused) {
  const std::string dir = Scratch();
  const std::vector<std::uint8_t> rcdata = {1, 2, 3};
  ASSERT_TRUE(WriteFileBytes(dir + "plain.dll",
                             Image({{pe::ResourceKey::FromId(pe::kRtRcData), pe::ResourceKey::FromId(1), 0, rcdata}})));
  ASSERT_TRUE(WriteFileBytes(dir + "text.txt", {'h', 'e', 'l', 'l', 'o'}));
  ASSERT_TRUE(CreateDirectoryA((dir + "folder").c_str()));
  const struct {
    std::string path;
    Dword error;
  } cases[] = {
      {dir + "plain.dll", err::kResourceDataNotFound},
      {dir + "text.txt", err::kResourceDataNotFound},
      {dir + "missing.dll", err::kFileNotFound},
      {dir + "folder", err::kAccessDenied},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(GetFileVersionInfoSizeA(c.path.c_str()), 0u) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  // The subfolder was made by the test itself with CreateDirectoryA, so it is removed here.
  RemoveDirectoryA((dir + "folder").c_str());
}

TEST_F(VersionTest, ImagePaddedToAnExactSizeStaysReadable) {
  constexpr std::size_t kSize = 70001;  // odd on purpose: the padding is not aligned
  const std::string path = Put("padded.exe", Image({VersionResource(SampleVersion())}, kSize));
  // The file is opened only to check the padded size and is closed again before the version
  // functions read it.
  FileHandle file = CreateFileA(path.c_str(), kGenericRead, kFileShareRead, kOpenExisting, kAttrNormal);
  ASSERT_TRUE(file.IsValid());
  EXPECT_EQ(GetFileSize(file, nullptr), kSize);
  file.Reset();
  std::vector<std::uint8_t> block = Block(path);
  ASSERT_FALSE(block.empty());
  const void* value = nullptr;
  unsigned length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\041104b0\\ProductVersion", &value, &length));
  EXPECT_EQ(Text(value, length), std::string("10.32", 6));
}

TEST_F(VersionTest, LanguageNeutralResourceIsPreferred) {
  pe::VersionResourceSpec english = SampleVersion();
  // strings[2] is ProductVersion, so the 0x0409 copy says "1.0". The neutral copy is listed
  // second, so reading "10.32" shows that language, not order, decides which resource is used.
  english.stringTables[0].strings[2].second = u"1.0";
  const std::string path =
      Put("two.dll", Image({VersionResource(english, 0x0409), VersionResource(SampleVersion(), 0)}));
  std::vector<std::uint8_t> block = Block(path);
  ASSERT_FALSE(block.empty());
  const void* value = nullptr;
  unsigned length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\041104b0\\ProductVersion", &value, &length));
  EXPECT_EQ(Text(value, length), std::string("10.32", 6));
}

}  // namespace

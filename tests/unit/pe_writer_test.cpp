// package/pe_writer and package/version_info_writer: images and version
// resources written here read back through the project's own PE and version
// readers; the checksum agrees with the ones the mingw linker wrote; sizes,
// padding and refusals.
#include "formats/pe_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/pe_image.h"
#include "formats/version_info.h"
#include "formats/version_info_writer.h"
#include "tests/support/sim_fixture.h"

namespace {

namespace pe = formats::pe;
using pe::ResourceKey;

// Builds an image and reports the writer's error text as a non-fatal failure. On failure it
// returns an empty vector, so the caller's parse fails next instead of this helper aborting.
std::vector<uint8_t> Build(const pe::ImageSpec& content) {
  std::string error;
  std::optional<std::vector<uint8_t>> image = pe::BuildPeImage(content, &error);
  EXPECT_TRUE(image) << error;
  return image.value_or(std::vector<uint8_t>());
}

uint32_t Read32(const std::vector<uint8_t>& b, size_t at) {
  // Reads a little-endian 32-bit value. at() throws on reads past the end. The top byte is widened
  // to uint32_t before the 24-bit shift so the shift never reaches int's sign bit.
  return b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) | (uint32_t{b.at(at + 3)} << 24);
}

// The stored CheckSum field of an image.
uint32_t StoredChecksum(const std::vector<uint8_t>& image) {
  // The value at 0x3C (e_lfanew) locates the PE signature. Skipping the 4-byte signature and the
  // 20-byte COFF header reaches the optional header, where CheckSum sits at offset 64 in both PE32
  // and PE32+.
  return Read32(image, Read32(image, 0x3C) + 4 + 20 + 64);
}

TEST(PeWriter, ResourcesReadBackInCompilerOrder) {
  pe::ImageSpec content;
  content.dll = true;
  // Five resources mix named and id keys at the type and name levels. Two differ only in language,
  // so ordering is exercised at all three directory levels, and one entry has empty data.
  content.resources = {
      {ResourceKey::FromId(pe::kRtRcData), ResourceKey::FromId(7), 0x0411, {1, 2, 3}, 932},
      {ResourceKey::FromName(u"FILES"), ResourceKey::FromName(u"uplist.ini"), 0, {'[', ']'}, 0},
      {ResourceKey::FromId(pe::kRtRcData), ResourceKey::FromId(7), 0x0409, {4}, 0},
      {ResourceKey::FromName(u"FILES"), ResourceKey::FromName(u"MSG.TXT"), 0, {}, 0},
      {ResourceKey::FromId(pe::kRtRcData), ResourceKey::FromName(u"b"), 0, std::vector<uint8_t>(1000, 9), 0},
  };
  const std::vector<uint8_t> bytes = Build(content);
  pe::PeError error = pe::PeError::kNone;
  std::optional<pe::PeImage> image = pe::PeImage::Parse(bytes, &error);
  ASSERT_TRUE(image) << pe::PeErrorText(error);
  EXPECT_TRUE(image->IsDll());
  EXPECT_EQ(image->machine(), pe::kMachineI386);
  EXPECT_FALSE(image->Is64Bit());

  for (const pe::ResourceSpec& r : content.resources) {
    // Every resource is found by type, name and language, with its bytes and code page intact.
    // This includes the empty MSG.TXT entry.
    const pe::ResourceEntry* found = image->Find(r.type, r.name, r.language);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(found->data.begin(), found->data.end()), r.data);
    EXPECT_EQ(found->codePage, r.codePage);
  }
  // Names before ids at every level, names ignoring case, languages ascending.
  std::vector<std::string> order;
  for (const pe::ResourceEntry& e : image->resources()) {
    auto text = [](const ResourceKey& k) {
      return k.isId() ? std::to_string(k.id()) : std::string(k.name().begin(), k.name().end());
    };
    order.push_back(text(e.type) + "/" + text(e.name) + "/" + std::to_string(e.language));
  }
  // kRtRcData prints as 10. "MSG.TXT" precedes "uplist.ini" because the comparison ignores case (M
  // before U). Named "b" precedes id 7. Languages 1033 and 1041 are 0x0409 and 0x0411.
  EXPECT_EQ(order, (std::vector<std::string>{"FILES/MSG.TXT/0", "FILES/uplist.ini/0", "10/b/0", "10/7/1033",
                                             "10/7/1041"}));
}

TEST(PeWriter, ImageWithoutResourcesHasNoSection) {
  const std::vector<uint8_t> bytes = Build(pe::ImageSpec{});
  std::optional<pe::PeImage> image = pe::PeImage::Parse(bytes);
  ASSERT_TRUE(image);
  EXPECT_TRUE(image->sections().empty());
  EXPECT_TRUE(image->resources().empty());
  // With no sections the file is headers only, a single 0x200-byte block.
  EXPECT_EQ(bytes.size(), 0x200u);
}

TEST(PeWriter, DuplicateResourcesAreRefused) {
  pe::ImageSpec content;
  content.resources = {
      {ResourceKey::FromName(u"FILES"), ResourceKey::FromName(u"a.bin"), 0, {1}, 0},
      {ResourceKey::FromName(u"files"), ResourceKey::FromName(u"A.BIN"), 0, {2}, 0},
  };
  std::string error;
  EXPECT_FALSE(pe::BuildPeImage(content, &error));
  // Only the phrase "share type" is checked, not the full error wording.
  EXPECT_NE(error.find("share type"), std::string::npos) << error;
  content.resources[1].language = 0x0411;  // another language is another resource
  EXPECT_TRUE(pe::BuildPeImage(content, &error)) << error;
}

TEST(PeWriter, PadsToAnExactSize) {
  pe::ImageSpec content;
  content.resources = {{ResourceKey::FromId(pe::kRtRcData), ResourceKey::FromId(1), 0, {1, 2, 3}, 0}};
  // This is the size with totalSize unset. It must already be a multiple of 0x200 for the padding
  // cases below to start at a file-aligned boundary.
  const size_t natural = Build(content).size();
  ASSERT_EQ(natural % 0x200, 0u);

  // Three sizes are tried: natural itself (no padding), one byte over, and a large unaligned size.
  // Each must come out exactly that long.
  for (size_t size : {natural, natural + 1, natural + 12345}) {
    content.totalSize = size;
    content.padByte = 0xA5;
    const std::vector<uint8_t> bytes = Build(content);
    ASSERT_EQ(bytes.size(), size);
    // Every byte from natural onward must be the pad byte, so padding is appended after the image
    // content and never inserted inside it.
    EXPECT_TRUE(std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(natural), bytes.end(),
                            [](uint8_t b) { return b == 0xA5; }));
    std::optional<pe::PeImage> image = pe::PeImage::Parse(bytes);
    ASSERT_TRUE(image) << size;
    EXPECT_NE(image->Find(ResourceKey::FromId(pe::kRtRcData), ResourceKey::FromId(1)), nullptr);
    // The stored checksum must match one computed over the padded file, so it is written after
    // padding.
    EXPECT_EQ(StoredChecksum(bytes), pe::PeChecksum(bytes)) << size;
  }
  // A size one byte short of natural is refused, and the error text must contain the natural size
  // in decimal.
  content.totalSize = natural - 1;
  std::string error;
  EXPECT_FALSE(pe::BuildPeImage(content, &error));
  EXPECT_NE(error.find(std::to_string(natural)), std::string::npos) << error;
}

// The linker of the mingw tool chain writes checksums: the built updater and
// the tool chain's own runtime DLLs are the oracle.
TEST(PeWriter, ChecksumAgreesWithTheLinkers) {
  // The updater image built by the mingw linker comes first. Runtime DLLs found under each
  // versioned gcc folder are added after it.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> images = {
      {testsupport::UpdaterImagePath(), testsupport::UpdaterImage()}};
  std::error_code ec;
  // The error_code overload means a missing folder ends the loop without throwing. Only the
  // updater is then left, and the ASSERT below fails with its message.
  for (const auto& version : std::filesystem::directory_iterator("/usr/lib/gcc/i686-w64-mingw32", ec)) {
    for (const char* name : {"libgcc_s_dw2-1.dll", "libatomic-1.dll", "libssp-0.dll"}) {
      const std::filesystem::path path = version.path() / name;
      if (std::filesystem::exists(path)) images.emplace_back(path.string(), testsupport::ReadHostFile(path.string()));
    }
  }
  ASSERT_GE(images.size(), 2u) << "the mingw runtime DLLs are not installed";
  for (const auto& [path, bytes] : images) {
    ASSERT_FALSE(bytes.empty()) << path;
    // A zero stored checksum is rejected first, because a file whose linker wrote none would match
    // nothing meaningful.
    ASSERT_NE(StoredChecksum(bytes), 0u) << path;
    EXPECT_EQ(pe::PeChecksum(bytes), StoredChecksum(bytes)) << path;
  }
  // Two bytes with no PE header give 0 rather than failing.
  EXPECT_EQ(pe::PeChecksum({'M', 'Z'}), 0u);
}

TEST(VersionWriter, ResourceReadsBackThroughTheVersionReader) {
  pe::VersionResourceSpec content;
  // Each version has four parts. The MS word packs the first two as 16-bit halves and the LS word
  // the last two: 10,32 gives 0x000A0020, 0,3 gives 0x00000003, and product 1,2 gives LS
  // 0x00010002.
  content.fixed = pe::MakeFixedFileInfo({10, 32, 0, 3}, {10, 32, 1, 2});
  // There are two string tables keyed by language and code page. One holds an empty value, which
  // must still read back as an empty string rather than missing.
  content.stringTables = {
      {{0x0411, 0x04B0}, {{u"ProductVersion", u"10.32"}, {u"FileDescription", u"更新"}, {u"Comments", u""}}},
      {{0x0409, 0x04E4}, {{u"ProductVersion", u"10.32 (en)"}}},
  };
  content.translations = {{0x0411, 0x04B0}, {0x0409, 0x04E4}};
  std::string error;
  std::optional<std::vector<uint8_t>> data = pe::BuildVersionResource(content, &error);
  ASSERT_TRUE(data) << error;
  EXPECT_EQ(data->size() % 4, 0u);
  // The resource is padded to a multiple of 4, and its first 16-bit length field covers the whole
  // resource.
  EXPECT_EQ((*data)[0] | ((*data)[1] << 8), data->size());

  pe::VersionError versionError = pe::VersionError::kNone;
  std::optional<pe::VersionInfo> info = pe::VersionInfo::Parse(*data, &versionError);
  ASSERT_TRUE(info) << pe::VersionErrorText(versionError);
  ASSERT_TRUE(info->fixed());
  EXPECT_EQ(info->fixed()->signature, 0xFEEF04BDu);
  EXPECT_EQ(info->fixed()->fileVersionMS, 0x000A0020u);
  EXPECT_EQ(info->fixed()->fileVersionLS, 0x00000003u);
  EXPECT_EQ(info->fixed()->productVersionLS, 0x00010002u);
  EXPECT_EQ(info->translations(), content.translations);
  EXPECT_EQ(info->StringValue({0x0411, 0x04B0}, u"ProductVersion"), u"10.32");
  EXPECT_EQ(info->StringValue({0x0411, 0x04B0}, u"FileDescription"), u"更新");
  EXPECT_EQ(info->StringValue({0x0411, 0x04B0}, u"Comments"), u"");
  EXPECT_EQ(info->StringValue({0x0409, 0x04E4}, u"ProductVersion"), u"10.32 (en)");
  // Strings count their zero, as resource compilers write them.
  const pe::VersionBlock* entry = info->FindBlock(u"\\StringFileInfo\\041104b0\\ProductVersion");
  ASSERT_NE(entry, nullptr);
  // "10.32" is five UTF-16 units plus the zero, so six units make 12 bytes.
  EXPECT_EQ(entry->value.size(), 12u);
}

TEST(VersionWriter, BlocksBeyondTheirLengthFieldAreRefused) {
  pe::VersionResourceSpec content;
  // 33000 UTF-16 units exceed 66000 bytes, past the 16-bit length field's maximum of 65535, so the
  // build is refused. At 30000 units, about 60000 bytes, the same table fits.
  content.stringTables = {{{0x0411, 0x04B0}, {{u"Comments", std::u16string(33000, u'x')}}}};
  std::string error;
  EXPECT_FALSE(pe::BuildVersionResource(content, &error));
  EXPECT_NE(error.find("65535"), std::string::npos) << error;
  content.stringTables[0].strings[0].second.resize(30000);
  EXPECT_TRUE(pe::BuildVersionResource(content, &error)) << error;
}

}  // namespace

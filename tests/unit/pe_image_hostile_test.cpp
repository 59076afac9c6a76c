// Damaged and hostile images: each must be refused with the right reason, or
// (for the brute-force loops) refused or parsed into views that stay inside
// the bytes given. Running these under AddressSanitizer shows any stray read.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "formats/dialog_template.h"
#include "formats/pe_image.h"
#include "formats/string_table.h"
#include "formats/version_info.h"
#include "tests/unit/pe_fixture.h"

namespace {

using formats::pe::PeError;
using formats::pe::PeErrorText;
using formats::pe::PeImage;
using pe_fixture::Built;
using pe_fixture::BytesOf;
using pe_fixture::Id;
using pe_fixture::Name;
using pe_fixture::Put16;
using pe_fixture::Put32;

// High bit of a resource directory entry word: set in the offset word, the entry points at a
// subdirectory; set in the name word, the name is an offset to a counted string rather than an id.
constexpr uint32_t kDir = 0x80000000u;

// Types FILES (two names) and 5, one language each; FILES comes first.
Built Sample() {
  // Root entry 0 is therefore FILES and entry 1 is type 5, which the damage cases below rely on
  // when they patch the second root entry at section offset 24.
  return pe_fixture::BuildWithResources({
      {Name(u"FILES"), Name(u"UPLIST.INI"), 0x0411, BytesOf("[Update]"), 0},
      {Name(u"FILES"), Name(u"MSG.TXT"), 0x0411, BytesOf("history"), 0},
      {Id(5), Id(101), 0x0411, BytesOf("dialog"), 0},
  });
}

// Returns true when every resource view lies inside bytes.
bool ViewsInside(const PeImage& image, const std::vector<uint8_t>& bytes) {
  for (const auto& r : image.resources()) {
    // An empty view is skipped because its pointer need not point into anything, so comparing it
    // would prove nothing.
    if (r.data.empty()) continue;
    // A view passes only if it starts at or after the buffer start and its end does not pass the
    // buffer end, so a view that begins inside but runs past the last byte is caught too.
    if (r.data.data() < bytes.data() || r.data.data() + r.data.size() > bytes.data() + bytes.size()) {
      return false;
    }
  }
  return true;
}

// Each case starts from a fresh sample, proves that sample parses, applies one edit and expects
// Parse to return nothing and report exactly the named error, so a case that trips an earlier
// check with a different reason also fails.
TEST(PeImageHostile, RefusesEachDamageWithItsReason) {
  struct Case {
    const char* what;
    std::function<void(Built&)> damage;
    PeError expected;
  };
  // Offsets inside the resource section are relative to its start.
  auto rs = [](Built& b, uint32_t offset) { return b.rsrcOffset + offset; };
  // Patched offsets follow the PE layout: 0x3C holds e_lfanew, COFF header +2 is the section count
  // and +16 the optional header size, and each 40-byte section header has its virtual address at
  // +12, raw size at +16 and raw offset at +20, so sectionTable + 40 addresses the second section.
  // In the resource section a directory has a 16-byte header with named and id entry counts at 12
  // and 14, then 8-byte entries with the name word at +0 and offset word at +4; a data entry holds
  // its RVA at +0 and size at +4.
  const Case cases[] = {
      // Headers.
      {"no MZ", [](Built& b) { b.bytes[0] = 'X'; }, PeError::kNoDosHeader},
      {"shorter than a DOS header", [](Built& b) { b.bytes.resize(63); }, PeError::kNoDosHeader},
      {"e_lfanew past the end", [](Built& b) { Put32(b.bytes, 0x3C, 0xFFFFFFF0); }, PeError::kBadPeHeaderOffset},
      {"e_lfanew leaves no room for the signature",
       [](Built& b) { Put32(b.bytes, 0x3C, static_cast<uint32_t>(b.bytes.size() - 3)); }, PeError::kBadPeHeaderOffset},
      {"no PE signature", [](Built& b) { b.bytes[0x42] = 'X'; }, PeError::kNoPeSignature},
      {"unknown optional header magic", [](Built& b) { Put16(b.bytes, b.optionalHeader, 0x107); },
       PeError::kBadOptionalHeader},
      {"optional header smaller than its fields", [](Built& b) { Put16(b.bytes, b.coffHeader + 16, 64); },
       PeError::kBadOptionalHeader},
      {"optional header larger than the file", [](Built& b) { Put16(b.bytes, b.coffHeader + 16, 0xFFFF); },
       PeError::kTruncatedHeaders},
      {"section count beyond the file", [](Built& b) { Put16(b.bytes, b.coffHeader + 2, 0xFFFF); },
       PeError::kTruncatedSectionTable},
      {"section raw size past the end", [](Built& b) { Put32(b.bytes, b.sectionTable + 40 + 16, 0x10000); },
       PeError::kSectionBeyondFile},
      {"section raw offset past the end", [](Built& b) { Put32(b.bytes, b.sectionTable + 40 + 20, 0xFFFFFF00); },
       PeError::kSectionBeyondFile},
      {"sections overlap", [](Built& b) { Put32(b.bytes, b.sectionTable + 40 + 12, 0x1008); },
       PeError::kSectionsOverlap},
      {"sections out of order", [](Built& b) { Put32(b.bytes, b.sectionTable + 12, 0x3000); },
       PeError::kSectionsOverlap},
      {"resource RVA in no section", [](Built& b) { Put32(b.bytes, b.resourceDirectoryEntry, 0x9000); },
       PeError::kBadResourceDirectory},
      // Resource directory shape.
      {"root entry points at the root", [&](Built& b) { Put32(b.bytes, rs(b, 16 + 4), kDir | 0); },
       PeError::kResourceDirectoryReused},
      {"type directory entry points at itself",
       [&](Built& b) { Put32(b.bytes, rs(b, b.rsrc.typeDirs[0] + 16 + 4), kDir | b.rsrc.typeDirs[0]); },
       PeError::kResourceDirectoryReused},
      {"two types share one name directory",
       [&](Built& b) { Put32(b.bytes, rs(b, 24 + 4), kDir | b.rsrc.typeDirs[0]); },
       PeError::kResourceDirectoryReused},
      {"two names share one language directory",
       [&](Built& b) { Put32(b.bytes, rs(b, b.rsrc.typeDirs[0] + 24 + 4), kDir | b.rsrc.nameDirs[0]); },
       PeError::kResourceDirectoryReused},
      {"language entry points at a directory",
       [&](Built& b) { Put32(b.bytes, rs(b, b.rsrc.nameDirs[0] + 16 + 4), kDir | 0); },
       PeError::kBadResourceDepth},
      {"type entry points at a data entry",
       [&](Built& b) { Put32(b.bytes, rs(b, 16 + 4), b.rsrc.dataEntries[0]); }, PeError::kBadResourceDepth},
      {"name entry points at a data entry",
       [&](Built& b) { Put32(b.bytes, rs(b, b.rsrc.typeDirs[0] + 16 + 4), b.rsrc.dataEntries[0]); },
       PeError::kBadResourceDepth},
      {"huge id entry count", [&](Built& b) { Put16(b.bytes, rs(b, 14), 0xFFFF); },
       PeError::kTruncatedResourceTable},
      {"huge named entry count", [&](Built& b) { Put16(b.bytes, rs(b, 12), 0xFFFF); },
       PeError::kTruncatedResourceTable},
      {"entry count one past the section",
       [&](Built& b) {
         // The language directory of the last resource sits just before the
         // data entries; claim enough entries to run past the section end.
         uint32_t dir = b.rsrc.nameDirs.back();
         // Counts the 8-byte entries that fit between the end of the 16-byte header and the
         // section end; for a 0x200-byte section and a directory at 0x1C0 that is (0x200 - 0x1C0 -
         // 16) / 8 = 6, so claiming 7 ids runs exactly one entry past the end.
         uint32_t fit = static_cast<uint32_t>((b.rsrc.bytes.size() - dir - 16) / 8);
         Put16(b.bytes, rs(b, dir + 14), static_cast<uint16_t>(fit + 1));
       },
       PeError::kTruncatedResourceTable},
      {"subdirectory far beyond the section", [&](Built& b) { Put32(b.bytes, rs(b, 16 + 4), kDir | 0x7FFFFFF0); },
       PeError::kTruncatedResourceTable},
      {"subdirectory header straddles the section end",
       [&](Built& b) { Put32(b.bytes, rs(b, 16 + 4), kDir | static_cast<uint32_t>(b.rsrc.bytes.size() - 8)); },
       PeError::kTruncatedResourceTable},
      {"name string beyond the section", [&](Built& b) { Put32(b.bytes, rs(b, 16), kDir | 0x7FFFFFFF); },
       PeError::kTruncatedResourceTable},
      {"name string longer than the section",
       [&](Built& b) { Put16(b.bytes, rs(b, b.rsrc.names.at(u"FILES")), 0xFFFF); },
       PeError::kTruncatedResourceTable},
      {"data entry beyond the section",
       [&](Built& b) { Put32(b.bytes, rs(b, b.rsrc.nameDirs[0] + 16 + 4), 0x7FFFFFF0); },
       PeError::kTruncatedResourceTable},
      {"type id above 0xFFFF", [&](Built& b) { Put32(b.bytes, rs(b, 24), 0x10005); }, PeError::kBadResourceId},
      {"language given by name",
       [&](Built& b) { Put32(b.bytes, rs(b, b.rsrc.nameDirs[0] + 16), kDir | b.rsrc.names.at(u"FILES")); },
       PeError::kBadResourceId},
      // Data entries.
      {"data RVA beyond the image", [&](Built& b) { Put32(b.bytes, rs(b, b.rsrc.dataEntries[0]), 0x10000); },
       PeError::kResourceDataBeyondFile},
      {"data size past the section", [&](Built& b) { Put32(b.bytes, rs(b, b.rsrc.dataEntries[0] + 4), 0x10000); },
       PeError::kResourceDataBeyondFile},
      {"data size 0xFFFFFFFF", [&](Built& b) { Put32(b.bytes, rs(b, b.rsrc.dataEntries[0] + 4), 0xFFFFFFFF); },
       PeError::kResourceDataBeyondFile},
      {"data RVA and size wrap around",
       [&](Built& b) {
         // RVA plus size, 0xFFFFFFF0 + 0x20, overflows 32 bits to 0x10, so a bounds check that
         // adds them without widening would see a small end that looks in range.
         Put32(b.bytes, rs(b, b.rsrc.dataEntries[0]), 0xFFFFFFF0);
         Put32(b.bytes, rs(b, b.rsrc.dataEntries[0] + 4), 0x20);
       },
       PeError::kResourceDataBeyondFile},
      {"data in the gap between sections", [&](Built& b) { Put32(b.bytes, rs(b, b.rsrc.dataEntries[0]), 0x1800); },
       PeError::kResourceDataBeyondFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Built b = Sample();
    // Parsing the undamaged bytes first shows that any refusal after the edit comes from the
    // damage and not from the sample itself.
    ASSERT_TRUE(PeImage::Parse(b.bytes)) << "the undamaged sample must parse";
    c.damage(b);
    PeError error = PeError::kNone;
    auto image = PeImage::Parse(b.bytes, &error);
    EXPECT_FALSE(image);
    // PeErrorText turns the actual code into text so a wrong reason is readable in the failure
    // message.
    EXPECT_EQ(error, c.expected) << "got: " << PeErrorText(error);
  }
}

// Each change makes a field odd without making the image unreadable; the image must still parse
// and list all three resources, so for example a resource directory size of zero must not hide the
// resources.
TEST(PeImageHostile, ToleratesOddButHarmlessHeaders) {
  struct Case {
    const char* what;
    std::function<void(Built&)> change;
  };
  const Case cases[] = {
      {"directory count far above what the header holds",
       [](Built& b) { Put32(b.bytes, b.optionalHeader + 92, 0xFFFFFFFF); }},
      {"resource directory size of zero", [](Built& b) { Put32(b.bytes, b.resourceDirectoryEntry + 4, 0); }},
      {"unknown machine", [](Built& b) { Put16(b.bytes, b.coffHeader, 0x01C0); }},
      {"trailing bytes after the last section", [](Built& b) { b.bytes.resize(b.bytes.size() + 100, 0xEE); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Built b = Sample();
    c.change(b);
    PeError error = PeError::kNone;
    auto image = PeImage::Parse(b.bytes, &error);
    ASSERT_TRUE(image) << PeErrorText(error);
    EXPECT_EQ(image->resources().size(), 3u);
  }
}

TEST(PeImageHostile, EveryTruncationIsRefused) {
  Built b = Sample();
  auto whole = PeImage::Parse(b.bytes);
  ASSERT_TRUE(whole);
  ASSERT_EQ(whole->resources().size(), 3u);
  // Lengths run from 0 up to one byte short of the whole, so every prefix including the empty
  // buffer is tried; each must both fail and set an error code, not merely return nothing.
  for (size_t length = 0; length < b.bytes.size(); ++length) {
    // Each cut is its own vector of exactly that length, so any read past its end leaves the
    // allocation and AddressSanitizer reports it.
    std::vector<uint8_t> cut(b.bytes.begin(), b.bytes.begin() + static_cast<std::ptrdiff_t>(length));
    PeError error = PeError::kNone;
    auto image = PeImage::Parse(cut, &error);
    // The section table claims every byte up to the end, so any cut loses
    // data the image says it has.
    EXPECT_FALSE(image) << "length " << length;
    EXPECT_NE(error, PeError::kNone) << "length " << length;
  }
}

// Every byte is overwritten in turn with five values, zero, one, both sides of the high bit and
// all ones, and each result must either be refused with a reason or yield views inside the damaged
// buffer.
TEST(PeImageHostile, EverySingleByteDamageIsRefusedOrStaysInBounds) {
  Built b = Sample();
  size_t parsed = 0;
  size_t refused = 0;
  for (size_t at = 0; at < b.bytes.size(); ++at) {
    for (uint8_t value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
      // A fresh copy per trial keeps damage from piling up, so each parse sees exactly one changed
      // byte.
      std::vector<uint8_t> damaged = b.bytes;
      damaged[at] = value;
      PeError error = PeError::kNone;
      auto image = PeImage::Parse(damaged, &error);
      if (!image) {
        ++refused;
        EXPECT_NE(error, PeError::kNone);
        continue;
      }
      ++parsed;
      // ASSERT stops at the first view outside the buffer, since handing that view to the readers
      // below would read memory that is not part of the image.
      ASSERT_TRUE(ViewsInside(*image, damaged)) << "offset " << at << " value " << int{value};
      // The readers downstream get whatever the damaged image holds.
      for (const auto& r : image->resources()) {
        // Results are discarded; every reader runs on every resource whatever its type, so each
        // sees bytes it was not built for, and only a crash or sanitizer report can fail here.
        formats::pe::VersionInfo::Parse(r.data);
        formats::pe::ParseDialogTemplate(r.data);
        formats::pe::ParseStringBlock(r.data);
      }
      formats::pe::ListStrings(*image);
    }
  }
  // Both outcomes occur: padding bytes are harmless, directory bytes are not.
  EXPECT_GT(parsed, 0u);
  // Requiring both counts to be nonzero shows the loop reached both branches, so neither check
  // above passes vacuously.
  EXPECT_GT(refused, 0u);
}

}  // namespace

/*
 * Tests the reader of string-table resources in portable-executable images. Block builds a raw
 * block of sixteen length-counted UTF-16 entries, and the pe_fixture writer wraps such blocks into
 * a whole image, which ParseOrDie parses for FindString and ListStrings. String ids map to blocks
 * in runs of sixteen, so id 100 lives in entry 4 of block 7. Each parsed image views the fixture's
 * bytes, so the built fixture must stay alive while its image is used. Damaged blocks are checked
 * both through the reported error and through the absence of any string.
 */
#include "formats/string_table.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/pe_image.h"
#include "formats/pe_text.h"
#include "tests/unit/pe_fixture.h"

namespace {

using formats::pe::FindString;
using formats::pe::ListStrings;
using formats::pe::ParseStringBlock;
using formats::pe::PeImage;
using formats::pe::StringTableError;
using formats::pe::StringTableErrorText;
using pe_fixture::Id;
using pe_fixture::Name;
using pe_fixture::Res;
using pe_fixture::Writer;

// Returns an RT_STRING block with the given strings at their index (0..15).
std::vector<uint8_t> Block(const std::map<int, std::u16string>& strings) {
  // Each entry is a 16-bit character count followed by that many characters with no terminator; an
  // index absent from strings is written with count 0.
  Writer w;
  for (int i = 0; i < 16; ++i) {
    auto it = strings.find(i);
    std::u16string s = it == strings.end() ? u"" : it->second;
    w.U16(static_cast<uint16_t>(s.size())).Str(s);
  }
  return w.bytes;
}

TEST(StringTable, ReadsABlock) {
  std::u16string withNul = std::u16string(u"a") + u'\0' + u"b";
  // Entry 0, an embedded NUL at 5 and non-ASCII text at 15; every other entry must read as empty.
  auto block = ParseStringBlock(Block({{0, u"first"}, {5, withNul}, {15, u"最後"}}));
  ASSERT_TRUE(block);
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    if (i == 0) EXPECT_EQ((*block)[i], u"first");
    else if (i == 5) EXPECT_EQ((*block)[i], withNul);  // counted, so a NUL is just a character
    else if (i == 15) EXPECT_EQ((*block)[i], u"最後");
    else EXPECT_EQ((*block)[i], u"");
  }
}

TEST(StringTable, MapsStringIdsToBlocks) {
  // The block holding an id is id / 16 + 1: 100 / 16 = 6 gives block 7, and both 0xFFF0 and 0xFFFF
  // land in the last block, 0x1000.
  const std::pair<uint16_t, uint16_t> cases[] = {{0, 1}, {15, 1}, {16, 2}, {100, 7}, {0xFFF0, 0x1000}, {0xFFFF, 0x1000}};
  for (auto [id, block] : cases) EXPECT_EQ(formats::pe::StringBlockId(id), block) << id;
}

// Returns the parsed image, which views bytes: keep them alive.
PeImage ParseOrDie(const std::vector<uint8_t>& bytes) {
  auto image = PeImage::Parse(bytes);
  // Throws instead of using ASSERT, since gtest's ASSERT macros only work in functions returning
  // void.
  if (!image) throw std::runtime_error("fixture image does not parse");
  return *image;
}

TEST(StringTable, FindsStringsOfAnImage) {
  // Type 6 marks string tables and the name is the block number: block 1 holds ids 0 to 15, block
  // 2 ids 16 to 31, entry 4 of block 7 is id 100, entry 15 of block 0x1000 is id 0xFFFF, and block
  // 2 exists in two languages.
  pe_fixture::Built b = pe_fixture::BuildWithResources({
      {Id(6), Id(1), 0x0411, Block({{0, u"zero"}, {3, u"三"}, {15, u"fifteen"}}), 0},
      {Id(6), Id(2), 0x0411, Block({{0, u"sixteen"}}), 0},
      {Id(6), Id(7), 0x0411, Block({{4, u"hundred"}}), 0},
      {Id(6), Id(0x1000), 0x0411, Block({{15, u"last id"}}), 0},
      {Id(6), Id(2), 0x0409, Block({{0, u"sixteen (en)"}}), 0},
  });
  PeImage image = ParseOrDie(b.bytes);
  struct Case {
    uint16_t id;
    std::optional<uint16_t> language;
    std::optional<std::u16string> text;
  };
  // An entry with count zero reads as no string rather than an empty one, which is why ids 1 and
  // 101 yield nothing though their blocks exist.
  const Case cases[] = {
      {0, std::nullopt, u"zero"},
      {3, std::nullopt, u"三"},
      {15, std::nullopt, u"fifteen"},
      {1, std::nullopt, std::nullopt},  // empty entry: no string
      {16, 0x0411, u"sixteen"},
      {16, 0x0409, u"sixteen (en)"},
      {16, std::nullopt, u"sixteen (en)"},  // lowest language when none is neutral
      {16, 0x0407, std::nullopt},
      {100, std::nullopt, u"hundred"},
      {101, std::nullopt, std::nullopt},
      {0xFFFF, std::nullopt, u"last id"},
      {32, std::nullopt, std::nullopt},  // block 3 is absent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(FindString(image, c.id, c.language), c.text);
  }
}

TEST(StringTable, ListsEveryStringOfAnImage) {
  pe_fixture::Built b = pe_fixture::BuildWithResources({
      {Id(6), Id(1), 0x0411, Block({{0, u"zero"}, {15, u"fifteen"}}), 0},
      {Id(6), Id(7), 0x0411, Block({{4, u"hundred"}}), 0},
      {Id(6), Id(7), 0x0409, Block({{4, u"hundred (en)"}}), 0},
      {Id(16), Id(1), 0, {1, 2, 3}, 0},  // not a string table
  });
  PeImage image = ParseOrDie(b.bytes);
  StringTableError error = StringTableError::kNone;
  auto all = ListStrings(image, &error);
  ASSERT_TRUE(all) << StringTableErrorText(error);
  // Four strings: the resource of another type is skipped and empty entries are not listed.
  ASSERT_EQ(all->size(), 4u);
  // Ordered by id, then by language, so id 100 under 0x0409 comes before id 100 under 0x0411.
  EXPECT_EQ((*all)[0].id, 0);
  EXPECT_EQ((*all)[0].text, u"zero");
  EXPECT_EQ((*all)[1].id, 15);
  EXPECT_EQ((*all)[2].id, 100);
  EXPECT_EQ((*all)[2].language, 0x0409);
  EXPECT_EQ((*all)[2].text, u"hundred (en)");
  EXPECT_EQ((*all)[3].id, 100);
  EXPECT_EQ((*all)[3].language, 0x0411);
}

TEST(StringTable, RefusesDamagedBlocks) {
  struct Case {
    const char* what;
    std::vector<Res> resources;
    StringTableError expected;
  };
  std::vector<uint8_t> longLength = Block({{2, u"x"}});
  // Offset 4 is the count of entry 2, set to 0xFFFF characters, far more than the block holds.
  pe_fixture::Put16(longLength, 4, 0xFFFF);
  // Thirty zero bytes give fifteen empty entries and leave the sixteenth count missing; blocks 0
  // and 0x1001 fall outside the valid range 1 to 0x1000.
  const Case cases[] = {
      {"fewer than 16 strings", {{Id(6), Id(1), 0, std::vector<uint8_t>(30, 0), 0}}, StringTableError::kTruncated},
      {"a length past the end", {{Id(6), Id(1), 0, longLength, 0}}, StringTableError::kTruncated},
      {"block named by a string", {{Id(6), Name(u"TEXT"), 0, Block({}), 0}}, StringTableError::kBadBlockId},
      {"block id 0", {{Id(6), Id(0), 0, Block({}), 0}}, StringTableError::kBadBlockId},
      {"block id past the last string id", {{Id(6), Id(0x1001), 0, Block({}), 0}}, StringTableError::kBadBlockId},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pe_fixture::Built b = pe_fixture::BuildWithResources(c.resources);
    PeImage image = ParseOrDie(b.bytes);
    StringTableError error = StringTableError::kNone;
    EXPECT_FALSE(ListStrings(image, &error));
    EXPECT_EQ(error, c.expected) << StringTableErrorText(error);
  }
  // A damaged block yields no string rather than a wrong one.
  pe_fixture::Built damaged = pe_fixture::BuildWithResources({{Id(6), Id(1), 0, longLength, 0}});
  PeImage image = ParseOrDie(damaged.bytes);
  // Id 0 sits in entry 0, ahead of the damaged count, yet the whole block is refused.
  EXPECT_EQ(FindString(image, 0), std::nullopt);
}

TEST(StringTable, EveryTruncationOfABlockIsRefused) {
  std::vector<uint8_t> bytes = Block({{0, u"zero"}, {7, u"seven"}, {15, u"fifteen"}});
  ASSERT_TRUE(ParseStringBlock(bytes));
  // Every proper prefix, the empty one included, must fail as truncated, while the full block
  // parses.
  for (size_t length = 0; length < bytes.size(); ++length) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    StringTableError error = StringTableError::kNone;
    EXPECT_FALSE(ParseStringBlock(cut, &error)) << length;
    EXPECT_EQ(error, StringTableError::kTruncated) << length;
  }
}

}  // namespace

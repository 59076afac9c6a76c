/*
 * Checks how PeImage reads images built by the pe_fixture helpers: header fields for 32- and
 * 64-bit executables and DLLs, the order and fields of the resource list, lookup by type and name
 * with case-insensitive names and language choice, and mapping of RVAs to file offsets. Resource
 * entries are views whose data pointers lie inside the parsed buffer, so each test keeps its Built
 * bytes alive while it uses the image. The remaining tests cover the helpers around it:
 * ResourceKey parsing and matching, ResourceTypeName, and the UTF-16 routines UpcaseLatin and
 * Utf16ToUtf8.
 */
#include "formats/pe_image.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "formats/pe_text.h"
#include "tests/unit/pe_fixture.h"

namespace {

using formats::pe::PeError;
using formats::pe::PeErrorText;
using formats::pe::PeImage;
using formats::pe::ResourceEntry;
using formats::pe::ResourceKey;
using pe_fixture::Built;
using pe_fixture::BytesOf;
using pe_fixture::Id;
using pe_fixture::Name;
using pe_fixture::Res;

// Shorthands for lookup keys: a number becomes an id key and a UTF-16 string a name key, so K(5)
// and K(u"5") are different keys.
ResourceKey K(uint16_t id) { return ResourceKey::FromId(id); }
ResourceKey K(std::u16string name) { return ResourceKey::FromName(std::move(name)); }

// Copies a found entry's view into a vector for EXPECT_EQ; a null entry gives an empty vector,
// which looks the same as a found empty resource, so tests that care check for null separately.
std::vector<uint8_t> DataOf(const ResourceEntry* e) {
  return e ? std::vector<uint8_t>(e->data.begin(), e->data.end()) : std::vector<uint8_t>{};
}

// The resources of a small update package, as the updater carries them.
std::vector<Res> PackageResources() {
  // Mixes named and numbered types and names, and gives UPLIST.INI the only nonzero code page,
  // 932, so the field checks can tell entries apart.
  return {
      {Id(16), Id(1), 0x0411, BytesOf("version"), 0},
      {Name(u"FILES"), Name(u"UPLIST.INI"), 0x0411, BytesOf("[Update]\r\n"), 932},
      {Name(u"FILES"), Name(u"0101.BIN"), 0x0411, BytesOf("SZDD\x88\xf0\x27\x33"), 0},
      {Id(5), Id(101), 0x0411, BytesOf("dialog"), 0},
      {Id(6), Id(1), 0x0411, BytesOf("strings"), 0},
  };
}

TEST(PeImage, ReadsHeadersOfEachFlavour) {
  struct Case {
    const char* what;
    pe_fixture::ImageOptions options;
    uint16_t machine;
    bool is64;
    bool dll;
  };
  // Each options row gives the machine value to write, whether to build PE32+ and whether to mark
  // a DLL; each case expects those read back unchanged.
  const Case cases[] = {
      {"PE32 i386 executable", {0x014C, false, false, true}, formats::pe::kMachineI386, false, false},
      {"PE32 i386 DLL", {0x014C, false, true, true}, formats::pe::kMachineI386, false, true},
      {"PE32+ AMD64 DLL", {0x8664, true, true, true}, formats::pe::kMachineAmd64, true, true},
      {"PE32+ AMD64 executable", {0x8664, true, false, true}, formats::pe::kMachineAmd64, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Built b = pe_fixture::BuildWithResources(PackageResources(), c.options);
    PeError error = PeError::kNone;
    auto image = PeImage::Parse(b.bytes, &error);
    ASSERT_TRUE(image) << PeErrorText(error);
    EXPECT_EQ(image->machine(), c.machine);
    EXPECT_EQ(image->Is64Bit(), c.is64);
    EXPECT_EQ(image->IsDll(), c.dll);
    EXPECT_EQ(image->subsystem(), 2);
    // Every flavour is built with two sections and .rsrc second at kRsrcRva, so the section table
    // is checked after optional headers of both sizes.
    ASSERT_EQ(image->sections().size(), 2u);
    EXPECT_EQ(image->sections()[1].name, ".rsrc");
    EXPECT_EQ(image->sections()[1].virtualAddress, pe_fixture::kRsrcRva);
    EXPECT_EQ(image->resources().size(), 5u);
    // Finding UPLIST.INI in every flavour shows the resource walk does not depend on which
    // optional header precedes it.
    EXPECT_EQ(DataOf(image->Find(K(u"FILES"), K(u"UPLIST.INI"))), BytesOf("[Update]\r\n"));
  }
}

TEST(PeImage, ListsResourcesInDirectoryOrderWithTheirFields) {
  Built b = pe_fixture::BuildWithResources(PackageResources());
  auto image = PeImage::Parse(b.bytes);
  ASSERT_TRUE(image);
  const auto& all = image->resources();
  ASSERT_EQ(all.size(), 5u);
  // Named types come before numbered ones, names before ids, each sorted.
  EXPECT_EQ(all[0].type, K(u"FILES"));
  EXPECT_EQ(all[0].name, K(u"0101.BIN"));
  EXPECT_EQ(all[1].name, K(u"UPLIST.INI"));
  EXPECT_EQ(all[1].codePage, 932u);
  EXPECT_EQ(all[1].language, 0x0411);
  // The rva field is the data entry's RVA, kRsrcRva plus the data's offset in the section, and the
  // data pointer equals that same spot in b.bytes, showing entries are views into the parsed
  // buffer rather than copies.
  EXPECT_EQ(all[1].rva, pe_fixture::kRsrcRva + b.rsrc.data[1]);
  EXPECT_EQ(all[1].data.data(), b.bytes.data() + b.rsrcOffset + b.rsrc.data[1]);
  EXPECT_EQ(all[2].type, K(5));
  EXPECT_EQ(all[3].type, K(6));
  EXPECT_EQ(all[4].type, K(16));
  EXPECT_EQ(DataOf(&all[4]), BytesOf("version"));
}

TEST(PeImage, FindsByIdAndByNameInAnyLetterCase) {
  std::vector<Res> resources = PackageResources();
  // The added name uses Latin-1 and Latin Extended-A capitals, so the case-ignoring lookup is
  // tested beyond ASCII, including Œ and Ÿ, whose lower-case forms œ and ÿ lie in different blocks
  // from them.
  resources.push_back({Name(u"DATEN"), Name(u"ÄÖÜ_ŒŸ"), 0x0407, BytesOf("umlaut"), 0});
  Built b = pe_fixture::BuildWithResources(resources);
  auto image = PeImage::Parse(b.bytes);
  ASSERT_TRUE(image);

  struct Case {
    ResourceKey type;
    ResourceKey name;
    const char* expected;  // nullptr: not found
  };
  // Near misses show a name must match in full: a shorter name, one with a trailing space or a
  // shorter type finds nothing, and ids match only the same number.
  const Case cases[] = {
      {K(16), K(1), "version"},
      {K(5), K(101), "dialog"},
      {K(u"FILES"), K(u"UPLIST.INI"), "[Update]\r\n"},
      {K(u"files"), K(u"uplist.ini"), "[Update]\r\n"},
      {K(u"Files"), K(u"UpList.Ini"), "[Update]\r\n"},
      {K(u"FILES"), K(u"0101.bin"), "SZDD\x88\xf0\x27\x33"},
      {K(u"daten"), K(u"äöü_œÿ"), "umlaut"},
      {K(u"FILES"), K(u"UPLIST.IN"), nullptr},
      {K(u"FILES"), K(u"UPLIST.INI "), nullptr},
      {K(u"FILE"), K(u"UPLIST.INI"), nullptr},
      {K(16), K(2), nullptr},
      {K(17), K(1), nullptr},
      {K(u"16"), K(1), nullptr},  // a name never matches an id, even one spelled the same
      {K(16), K(u"1"), nullptr},
  };
  for (const Case& c : cases) {
    // The trace prints both the name and the id of each key because the case table mixes the two
    // kinds.
    SCOPED_TRACE(formats::pe::Utf16ToUtf8(c.type.name()) + "/" + formats::pe::Utf16ToUtf8(c.name.name()) +
                 " ids " + std::to_string(c.type.id()) + "/" + std::to_string(c.name.id()));
    const ResourceEntry* found = image->Find(c.type, c.name);
    if (c.expected == nullptr) {
      EXPECT_EQ(found, nullptr);
    } else {
      EXPECT_EQ(DataOf(found), BytesOf(c.expected));
    }
  }
}

// With no language asked, Find takes language 0 when present and otherwise the first one stored,
// as the two-language cases show with 0x0409 and 0x0411 in both orders; an asked language must be
// present exactly or nothing is found.
TEST(PeImage, ChoosesLanguages) {
  struct Case {
    const char* what;
    std::vector<uint16_t> languages;  // as stored, in this order
    std::optional<uint16_t> asked;
    std::optional<uint16_t> expected;
  };
  const Case cases[] = {
      {"only one", {0x0411}, std::nullopt, 0x0411},
      {"lowest when none is neutral", {0x0409, 0x0411}, std::nullopt, 0x0409},
      {"first stored when none is neutral", {0x0411, 0x0409}, std::nullopt, 0x0411},
      {"neutral before others", {0x0409, 0x0000, 0x0411}, std::nullopt, 0x0000},
      {"asked exists", {0x0409, 0x0411}, 0x0411, 0x0411},
      {"asked neutral exists", {0x0409, 0x0000}, 0x0000, 0x0000},
      {"asked absent", {0x0409, 0x0411}, 0x0407, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Res> resources;
    for (uint16_t lang : c.languages) {
      // Each entry's data spells its language in decimal, so the returned bytes confirm which
      // entry Find chose, not just its language field.
      resources.push_back({Id(10), Id(7), lang, BytesOf("lang " + std::to_string(lang)), 0});
    }
    pe_fixture::ImageOptions options;
    // Turning off compiler-style sorting keeps the languages in the listed order, which the
    // first-stored case depends on.
    options.sortLikeCompiler = false;
    Built b = pe_fixture::BuildWithResources(resources, options);
    auto image = PeImage::Parse(b.bytes);
    ASSERT_TRUE(image);
    const ResourceEntry* found = image->Find(K(10), K(7), c.asked);
    if (!c.expected) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->language, *c.expected);
      EXPECT_EQ(DataOf(found), BytesOf("lang " + std::to_string(*c.expected)));
    }
  }
}

// Data comes back at its stored size with no string handling: embedded zeros, every byte value
// from 255 down to 0 and a zero-length entry all return exactly as built.
TEST(PeImage, ReturnsDataWholeWhateverItHolds) {
  std::vector<uint8_t> withZeros = {'a', 'b', 0, 'c', 'd', 0, 0, 'e'};
  std::vector<uint8_t> allValues;
  for (int i = 0; i < 256; ++i) allValues.push_back(static_cast<uint8_t>(255 - i));
  Built b = pe_fixture::BuildWithResources({
      {Name(u"FILES"), Name(u"ZEROS"), 0, withZeros, 0},
      {Name(u"FILES"), Name(u"EMPTY"), 0, {}, 0},
      {Name(u"FILES"), Name(u"ALL"), 0, allValues, 0},
  });
  auto image = PeImage::Parse(b.bytes);
  ASSERT_TRUE(image);
  EXPECT_EQ(DataOf(image->Find(K(u"FILES"), K(u"ZEROS"))), withZeros);
  EXPECT_EQ(DataOf(image->Find(K(u"FILES"), K(u"ALL"))), allValues);
  const ResourceEntry* empty = image->Find(K(u"FILES"), K(u"EMPTY"));
  // A zero-length resource is still found, so null and empty stay distinct results.
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->data.size(), 0u);
}

TEST(PeImage, ImageWithoutResourcesHasNone) {
  pe_fixture::ImageRecipe recipe;
  recipe.sections.push_back({".text", 0x1000, std::vector<uint8_t>(32, 0x90), 0});
  Built b = pe_fixture::BuildPe(recipe);
  auto image = PeImage::Parse(b.bytes);
  ASSERT_TRUE(image);
  EXPECT_TRUE(image->resources().empty());
  EXPECT_EQ(image->Find(K(16), K(1)), nullptr);

  // A directory count of 2 leaves out the resource slot even when it is filled in.
  Built r = pe_fixture::BuildWithResources(PackageResources());
  // Offset 92 of this optional header holds the directory count; the resource table is directory
  // index 2, so a count of 2 covers only indices 0 and 1 and the filled-in resource slot must be
  // ignored.
  pe_fixture::Put32(r.bytes, r.optionalHeader + 92, 2);
  image = PeImage::Parse(r.bytes);
  ASSERT_TRUE(image);
  EXPECT_TRUE(image->resources().empty());
}

// A range maps only when it lies wholly in the headers or in one section, and only up to the
// smaller of that section's raw and virtual sizes: for .text the 0x300 virtual bytes limit it, so
// 0x1000 + 0x301 fails; for .data the 0x200 raw bytes do, so 0x3100 + 0x100 ends at 0x3200 and
// maps while 0x101 does not.
TEST(PeImage, MapsRvasThroughSectionsOnlyWhereTheFileBacksThem) {
  pe_fixture::ImageRecipe recipe;
  recipe.sections.push_back({".text", 0x1000, std::vector<uint8_t>(0x300, 0x11), 0});
  // The file holds 0x80 bytes of .data (padded to 0x200); memory has 0x1000.
  recipe.sections.push_back({".data", 0x3000, std::vector<uint8_t>(0x80, 0x22), 0x1000});
  Built b = pe_fixture::BuildPe(recipe);
  auto image = PeImage::Parse(b.bytes);
  ASSERT_TRUE(image);

  struct Case {
    uint32_t rva;
    uint32_t size;
    std::optional<size_t> offset;
  };
  // The headers end at 0x200 in this image, so 0x1F0 + 0x10 is the last range they cover; the last
  // two cases overflow 32 bits, to 0x10 and 0xFFF, and must be refused rather than compared after
  // wrapping.
  const Case cases[] = {
      {0x0000, 0x40, 0x0000},                      // headers map to themselves
      {0x01F0, 0x10, 0x01F0},                      // up to the end of the headers
      {0x01F0, 0x11, std::nullopt},                // one past them
      {0x1000, 0x300, b.sectionData[0]},           // all of .text
      {0x1010, 0x10, b.sectionData[0] + 0x10},
      {0x1000, 0x301, std::nullopt},               // file padding past the virtual size is not mapped
      {0x2000, 0x01, std::nullopt},                // the gap between sections
      {0x3000, 0x200, b.sectionData[1]},           // .data's padded raw bytes
      {0x3100, 0x100, b.sectionData[1] + 0x100},
      {0x3100, 0x101, std::nullopt},               // memory-only tail of .data
      {0x3F00, 0x10, std::nullopt},
      {0xFFFFFFF0, 0x20, std::nullopt},            // wraps around
      {0x1000, 0xFFFFFFFF, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("rva " + std::to_string(c.rva) + " size " + std::to_string(c.size));
    EXPECT_EQ(image->RvaToOffset(c.rva, c.size), c.offset);
  }
}

// A data entry may give any RVA the image maps, not only one inside .rsrc; rewriting it to 0x1004
// with size 8 makes Find return bytes from .text.
TEST(PeImage, ResourceDataMayLiveInAnotherSection) {
  Built b = pe_fixture::BuildWithResources({{Id(10), Id(1), 0, BytesOf("here"), 0}});
  // Point the data entry at the .text stand-in, which is full of 0xC3.
  size_t entry = b.rsrcOffset + b.rsrc.dataEntries[0];
  pe_fixture::Put32(b.bytes, entry, 0x1004);
  pe_fixture::Put32(b.bytes, entry + 4, 8);
  auto image = PeImage::Parse(b.bytes);
  ASSERT_TRUE(image);
  EXPECT_EQ(DataOf(image->Find(K(10), K(1))), std::vector<uint8_t>(8, 0xC3));
}

// FromString takes "#" plus decimal digits as an id, allowing leading zeros, up to 65535; anything
// else after "#" (nothing, a letter, a space, a sign, or a larger value) makes it return nothing
// rather than a name, while text without "#" becomes a name as given, even when empty or all
// digits.
TEST(ResourceKey, ReadsWin32ResourceStrings) {
  struct Case {
    std::u16string text;
    std::optional<ResourceKey> expected;
  };
  const Case cases[] = {
      {u"#123", K(123)},
      {u"#0", K(0)},
      {u"#00042", K(42)},
      {u"#65535", K(65535)},
      {u"#65536", std::nullopt},
      {u"#99999", std::nullopt},
      {u"#123456", std::nullopt},
      {u"#", std::nullopt},
      {u"#12a", std::nullopt},
      {u"# 12", std::nullopt},
      {u"#-1", std::nullopt},
      {u"FILES", K(u"FILES")},
      {u"uplist.ini", K(u"uplist.ini")},  // kept as given; lookups ignore case
      {u"12", K(u"12")},                  // without '#' digits are a name
      {u"", K(u"")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(formats::pe::Utf16ToUtf8(c.text));
    EXPECT_EQ(ResourceKey::FromString(c.text), c.expected);
  }
}

// Matches compares ids by value and names ignoring case, while == compares names exactly; an empty
// name does not match id 0 because a name key never matches an id key.
TEST(ResourceKey, MatchesIdsExactlyAndNamesIgnoringCase) {
  EXPECT_TRUE(K(5).Matches(K(5)));
  EXPECT_FALSE(K(5).Matches(K(6)));
  EXPECT_FALSE(K(u"").Matches(K(0)));
  EXPECT_TRUE(K(u"Setup.Exe").Matches(K(u"SETUP.EXE")));
  EXPECT_FALSE(K(u"Setup.Exe") == K(u"SETUP.EXE"));
  EXPECT_FALSE(K(u"SETUP.EXE").Matches(K(u"SETUP.EX_")));
}

// Ids 13, 15 and 18 lie inside the named range yet have no name, so ResourceTypeName must return
// null for them as well as for 0 and every tested id above 24.
TEST(ResourceTypeName, NamesTheStandardTypesOnly) {
  const std::pair<uint16_t, const char*> named[] = {
      {1, "RT_CURSOR"},        {2, "RT_BITMAP"},        {3, "RT_ICON"},       {4, "RT_MENU"},
      {5, "RT_DIALOG"},        {6, "RT_STRING"},        {7, "RT_FONTDIR"},    {8, "RT_FONT"},
      {9, "RT_ACCELERATOR"},   {10, "RT_RCDATA"},       {11, "RT_MESSAGETABLE"}, {12, "RT_GROUP_CURSOR"},
      {14, "RT_GROUP_ICON"},   {16, "RT_VERSION"},      {17, "RT_DLGINCLUDE"}, {19, "RT_PLUGPLAY"},
      {20, "RT_VXD"},          {21, "RT_ANICURSOR"},    {22, "RT_ANIICON"},   {23, "RT_HTML"},
      {24, "RT_MANIFEST"},
  };
  for (auto [id, name] : named) {
    ASSERT_NE(formats::pe::ResourceTypeName(id), nullptr) << id;
    EXPECT_STREQ(formats::pe::ResourceTypeName(id), name);
  }
  for (uint16_t id : {0, 13, 15, 18, 25, 240, 0xFFFF}) {
    EXPECT_EQ(formats::pe::ResourceTypeName(id), nullptr) << id;
  }
}

// UpcaseLatin maps single code units: ASCII a-z, Latin-1 à-þ except ÷, ÿ to Ÿ, and the Latin
// Extended-A case pairs, including the stretches from ĺ to ň and from ź to ž where the lower-case
// letter has the even code; ß, µ, ı, ĸ, ŉ, ſ and letters outside these blocks, such as Hiragana or
// full-width forms, come back unchanged.
TEST(PeText, UpcasesLatinLettersOnly) {
  const std::pair<char16_t, char16_t> cases[] = {
      {u'a', u'A'},   {u'z', u'Z'},   {u'A', u'A'},   {u'0', u'0'},   {u'_', u'_'},
      {u'`', u'`'},   {u'{', u'{'},   {u'à', u'À'},   {u'þ', u'Þ'},   {u'÷', u'÷'},
      {u'ß', u'ß'},   {u'µ', u'µ'},   {u'ÿ', u'Ÿ'},   {u'ā', u'Ā'},   {u'Ā', u'Ā'},
      {u'į', u'Į'},   {u'ı', u'ı'},   {u'ĳ', u'Ĳ'},   {u'ĸ', u'ĸ'},   {u'ĺ', u'Ĺ'},
      {u'ň', u'Ň'},   {u'ŉ', u'ŉ'},   {u'ŋ', u'Ŋ'},   {u'ŷ', u'Ŷ'},   {u'ź', u'Ź'},
      {u'ž', u'Ž'},   {u'Ž', u'Ž'},   {u'ſ', u'ſ'},   {u'あ', u'あ'}, {u'ａ', u'ａ'},
  };
  for (auto [in, out] : cases) {
    EXPECT_EQ(static_cast<int>(formats::pe::UpcaseLatin(in)), static_cast<int>(out))
        << "U+" << std::hex << static_cast<int>(in);
  }
}

// A surrogate pair becomes one four-byte sequence, each lone surrogate, high or low, becomes the
// three-byte replacement character while conversion goes on with what follows, and an embedded
// zero is copied as a byte rather than ending the string.
TEST(PeText, ConvertsUtf16ToUtf8) {
  const std::pair<std::u16string, std::string> cases[] = {
      {u"", ""},
      {u"FILES", "FILES"},
      {u"ÄÖ", "\xC3\x84\xC3\x96"},
      {u"更新", "\xE6\x9B\xB4\xE6\x96\xB0"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string(1, char16_t{0xD800}), "\xEF\xBF\xBD"},          // lone high surrogate
      {std::u16string{char16_t{0xDC00}, u'x'}, "\xEF\xBF\xBDx"},      // lone low surrogate
      {std::u16string(1, char16_t{0}), std::string(1, '\0')},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(formats::pe::Utf16ToUtf8(in), out);
}

}  // namespace

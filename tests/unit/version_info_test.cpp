/*
 * Tests the version-resource parser by building block trees in memory, encoding them and checking
 * what VersionInfo::Parse and its queries return. Node and Encode write each block as a header, a
 * NUL-terminated UTF-16 key, a value and 4-byte-aligned children. The two length fields are filled
 * in afterwards unless a Node overrides them, which is how the tests forge damaged headers. Most
 * tests start from SampleTree and change one part. Positive tests read back fixed info,
 * translations and strings; negative tests check the VersionError reported; the last two sweep
 * every truncation and every single-byte change.
 */
#include "formats/version_info.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "formats/pe_text.h"
#include "tests/unit/pe_fixture.h"

namespace {

using formats::pe::FixedFileInfo;
using formats::pe::Translation;
using formats::pe::VersionError;
using formats::pe::VersionErrorText;
using formats::pe::VersionInfo;
using pe_fixture::Put16;
using pe_fixture::Writer;

// One block to write: key, value and children. Lengths are computed unless
// overridden.
struct Node {
  std::u16string key;
  // True writes block type 1 and makes the default value length count UTF-16 units rather than
  // bytes.
  bool text = false;
  std::vector<uint8_t> value;
  std::vector<Node> children;
  std::optional<uint16_t> valueLength;  // as stored; default: units of the value
  std::optional<uint16_t> length;       // as stored; default: the true length
};

std::vector<uint8_t> Encode(const Node& n) {
  Writer w;
  // Both length fields start at zero and are patched below once the whole block is written; the
  // key is padded to a 4-byte boundary before the value.
  w.U16(0).U16(0).U16(n.text ? 1 : 0).Strz(n.key).Align(4);
  w.Raw(n.value);
  for (const Node& child : n.children) {
    // Padding goes before each child and never after the last one, so the computed length ends at
    // the last child's final byte.
    w.Align(4);
    w.Raw(Encode(child));
  }
  // For TextValue(u"10.32") the 12 value bytes give a stored value length of 6; a binary value of
  // 4 bytes stores 4.
  uint16_t valueLength = n.valueLength.value_or(static_cast<uint16_t>(n.text ? n.value.size() / 2 : n.value.size()));
  Put16(w.bytes, 0, n.length.value_or(static_cast<uint16_t>(w.size())));
  Put16(w.bytes, 2, valueLength);
  return w.bytes;
}

// UTF-16 text followed by its NUL unit, the form every text value takes here.
std::vector<uint8_t> TextValue(std::u16string_view s) {
  Writer w;
  w.Strz(s);
  return w.bytes;
}

Node StringEntry(std::u16string key, std::u16string value) {
  return Node{std::move(key), true, TextValue(value), {}, {}, {}};
}

// Thirteen 32-bit words, 52 bytes, which is the size the root query must return; passing another
// signature makes the parser reject the fixed info.
std::vector<uint8_t> FixedValue(uint32_t signature = 0xFEEF04BD) {
  Writer w;
  w.U32(signature).U32(0x00010000);
  w.U32(0x000A0020).U32(0x00000003);  // file 10.32.0.3
  w.U32(0x000A0020).U32(0x00000000);  // product 10.32.0.0
  w.U32(0x3F).U32(0).U32(0x00040004).U32(1).U32(0).U32(0).U32(0);
  return w.bytes;
}

// The version resource of a Japanese 10.32 build.
Node SampleTree() {
  Node table{u"041104b0", true, {}, {
      StringEntry(u"CompanyName", u"Nv"),
      StringEntry(u"FileDescription", u"更新プログラム"),
      StringEntry(u"ProductName", u"Nv's Varirida"),
      StringEntry(u"ProductVersion", u"10.32"),
      StringEntry(u"Comments", u""),
  }, {}, {}};
  Node strings{u"StringFileInfo", true, {}, {table}, {}, {}};
  // Read as little-endian 16-bit words this is the pair 0x0411, 0x04B0, which TableName turns into
  // "041104b0", the key of the table above, so StringValue can find the strings through it.
  Node translation{u"Translation", false, {0x11, 0x04, 0xB0, 0x04}, {}, {}, {}};
  Node vars{u"VarFileInfo", true, {}, {translation}, {}, {}};
  return Node{u"VS_VERSION_INFO", false, FixedValue(), {strings, vars}, {}, {}};
}

std::optional<VersionInfo> Parse(const std::vector<uint8_t>& bytes, VersionError* error = nullptr) {
  return VersionInfo::Parse(bytes, error);
}

TEST(VersionInfo, ReadsFixedInfo) {
  std::vector<uint8_t> bytes = Encode(SampleTree());
  auto info = Parse(bytes);
  ASSERT_TRUE(info);
  ASSERT_TRUE(info->fixed());
  const FixedFileInfo& f = *info->fixed();
  EXPECT_EQ(f.signature, 0xFEEF04BDu);
  EXPECT_EQ(f.structVersion, 0x00010000u);
  EXPECT_EQ(f.fileVersionMS, 0x000A0020u);
  EXPECT_EQ(f.fileVersionLS, 3u);
  EXPECT_EQ(f.productVersionMS, 0x000A0020u);
  EXPECT_EQ(f.productVersionLS, 0u);
  EXPECT_EQ(f.fileFlagsMask, 0x3Fu);
  EXPECT_EQ(f.fileOS, 0x00040004u);
  EXPECT_EQ(f.fileType, 1u);
}

TEST(VersionInfo, ReadsTranslations) {
  Node tree = SampleTree();
  // Two full language/code-page pairs followed by one stray byte.
  tree.children[1].children[0].value = {0x11, 0x04, 0xB0, 0x04, 0x09, 0x04, 0xE4, 0x04, 0x77};
  std::vector<uint8_t> bytes = Encode(tree);
  auto info = Parse(bytes);
  ASSERT_TRUE(info);
  // The odd trailing byte is no pair.
  EXPECT_EQ(info->translations(), (std::vector<Translation>{{0x0411, 0x04B0}, {0x0409, 0x04E4}}));
  // The raw value keeps all nine bytes, the stray one included, even though translations() drops
  // it.
  auto raw = info->Query(u"\\VarFileInfo\\Translation");
  ASSERT_TRUE(raw);
  EXPECT_FALSE(raw->isText);
  EXPECT_EQ(std::vector<uint8_t>(raw->bytes.begin(), raw->bytes.end()),
            (std::vector<uint8_t>{0x11, 0x04, 0xB0, 0x04, 0x09, 0x04, 0xE4, 0x04, 0x77}));
}

TEST(VersionInfo, AnswersQueriesLikeVerQueryValue) {
  std::vector<uint8_t> bytes = Encode(SampleTree());
  auto info = Parse(bytes);
  ASSERT_TRUE(info);
  struct Case {
    std::u16string path;
    std::optional<std::u16string> text;  // nullopt: the query fails
  };
  // The cases cover matching that ignores letter case, an optional leading backslash, an empty
  // value, a missing key, a table with no match, a prefix of a key and a path that continues below
  // a leaf.
  const Case cases[] = {
      {u"\\StringFileInfo\\041104b0\\ProductVersion", u"10.32"},
      {u"\\stringfileinfo\\041104B0\\PRODUCTVERSION", u"10.32"},
      {u"StringFileInfo\\041104b0\\ProductVersion", u"10.32"},
      {u"\\StringFileInfo\\041104b0\\ProductName", u"Nv's Varirida"},
      {u"\\StringFileInfo\\041104b0\\FileDescription", u"更新プログラム"},
      {u"\\StringFileInfo\\041104b0\\CompanyName", u"Nv"},
      {u"\\StringFileInfo\\041104b0\\Comments", u""},
      {u"\\StringFileInfo\\041104b0\\LegalCopyright", std::nullopt},
      {u"\\StringFileInfo\\040904b0\\ProductVersion", std::nullopt},
      {u"\\StringFileInfo\\041104b0\\ProductVersio", std::nullopt},
      {u"\\StringFileInfo\\041104b0\\ProductVersion\\More", std::nullopt},
      {u"\\VarFileInfo\\Nothing", std::nullopt},
  };
  for (const Case& c : cases) {
    // Converted to UTF-8 so a failing case names its path in the test output.
    SCOPED_TRACE(formats::pe::Utf16ToUtf8(c.path));
    auto value = info->Query(c.path);
    if (!c.text) {
      EXPECT_FALSE(value);
      continue;
    }
    ASSERT_TRUE(value);
    EXPECT_TRUE(value->isText);
    EXPECT_EQ(value->text, *c.text);
  }
  // An empty path and a single backslash both name the root, whose value is the 52-byte fixed
  // info.
  for (std::u16string root : {u"\\", u""}) {
    auto fixed = info->Query(root);
    ASSERT_TRUE(fixed);
    EXPECT_FALSE(fixed->isText);
    EXPECT_EQ(fixed->bytes.size(), 52u);
  }
}

TEST(VersionInfo, ReadsStringsThroughTheirTranslation) {
  std::vector<uint8_t> bytes = Encode(SampleTree());
  auto info = Parse(bytes);
  ASSERT_TRUE(info);
  ASSERT_EQ(info->translations().size(), 1u);
  Translation t = info->translations()[0];
  EXPECT_EQ(VersionInfo::TableName(t), u"041104b0");
  EXPECT_EQ(info->StringValue(t, u"ProductVersion"), u"10.32");
  EXPECT_EQ(info->StringValue(t, u"productversion"), u"10.32");
  EXPECT_EQ(info->StringValue(t, u"Missing"), std::nullopt);
  // A translation with no table of its name gives nullopt, not a string from another table.
  EXPECT_EQ(info->StringValue({0x0409, 0x04B0}, u"ProductVersion"), std::nullopt);
}

TEST(VersionInfo, NamesStringTables) {
  const std::pair<Translation, std::u16string> cases[] = {
      {{0x0411, 0x04B0}, u"041104b0"},
      {{0x0409, 0x04E4}, u"040904e4"},
      {{0x0000, 0x0000}, u"00000000"},
      {{0xFFFF, 0xABCD}, u"ffffabcd"},
  };
  // Language first, then code page, each as four lower-case hex digits.
  for (const auto& [t, name] : cases) EXPECT_EQ(VersionInfo::TableName(t), name);
}

TEST(VersionInfo, ToleratesWhatCompilersWrite) {
  struct Case {
    const char* what;
    std::function<void(Node&)> change;
    std::u16string path;
    std::optional<std::u16string> text;
  };
  // In the first case 64 is more than the 12 value bytes of the ProductVersion block, yet the text
  // must still come out as "10.32". The last case measures the tree before setting its length, so
  // the stored root length is the true size plus 4.
  const Case cases[] = {
      {"text value length counted in bytes, cut at the block end",
       [](Node& t) { t.children[0].children[0].children[3].valueLength = 64; },
       u"\\StringFileInfo\\041104b0\\ProductVersion", u"10.32"},
      {"text value without terminator",
       [](Node& t) { t.children[0].children[0].children[3].value = {'1', 0, '0', 0}; },
       u"\\StringFileInfo\\041104b0\\ProductVersion", u"10"},
      {"string block marked binary",
       [](Node& t) {
         Node& e = t.children[0].children[0].children[3];
         e.text = false;
         // Binary value lengths count bytes, so all 12 text bytes stay covered.
         e.valueLength = static_cast<uint16_t>(e.value.size());
       },
       u"\\StringFileInfo\\041104b0\\ProductVersion", std::nullopt},
      {"no fixed info", [](Node& t) { t.value.clear(); }, u"\\StringFileInfo\\041104b0\\ProductVersion", u"10.32"},
      {"root length covers trailing padding",
       [](Node& t) { t.length = static_cast<uint16_t>(Encode(t).size() + 4); },
       u"\\StringFileInfo\\041104b0\\CompanyName", u"Nv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Node tree = SampleTree();
    c.change(tree);
    std::vector<uint8_t> bytes = Encode(tree);
    bytes.resize(bytes.size() + 8, 0);  // resource data is padded
    VersionError error = VersionError::kNone;
    // The error slot lets a failed parse print its VersionErrorText.
    auto info = Parse(bytes, &error);
    ASSERT_TRUE(info) << VersionErrorText(error);
    auto value = info->Query(c.path);
    if (c.text) {
      ASSERT_TRUE(value);
      EXPECT_EQ(value->text, *c.text);
    } else {
      // A binary-marked string is still read as text by StringValue.
      ASSERT_TRUE(value);
      EXPECT_FALSE(value->isText);
      EXPECT_EQ(info->StringValue({0x0411, 0x04B0}, u"ProductVersion"), u"10.32");
    }
  }
}

TEST(VersionInfo, ZeroLengthChildEndsTheListWithoutLooping) {
  Node tree = SampleTree();
  std::vector<uint8_t> bytes = Encode(tree);
  // The root's header and key take 38 bytes, padded to 40; the fixed info
  // follows, then StringFileInfo, then VarFileInfo at the next 4-byte boundary.
  size_t varOffset = (40 + 52 + Encode(tree.children[0]).size() + 3) & ~size_t{3};
  // The key starts after the 6-byte header, and the low byte of its first UTF-16 unit confirms the
  // computed offset.
  ASSERT_EQ(bytes.at(varOffset + 6), 'V');
  // A zero length, then garbage where the block was.
  Put16(bytes, varOffset, 0);
  // Overwrites part of the key, so the later checks pass only if the parser ignores everything
  // from the zero-length block on.
  bytes[varOffset + 8] = 0xEE;
  VersionError error = VersionError::kNone;
  auto info = Parse(bytes, &error);
  ASSERT_TRUE(info) << VersionErrorText(error);
  // The child list stops at the zero length: StringFileInfo stays and VarFileInfo is gone, which
  // is why no translations are found.
  EXPECT_EQ(info->root().children.size(), 1u);
  EXPECT_TRUE(info->translations().empty());
  auto version = info->Query(u"\\StringFileInfo\\041104b0\\ProductVersion");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->text, u"10.32");
}

TEST(VersionInfo, RefusesDamagedTrees) {
  struct Case {
    const char* what;
    std::function<std::vector<uint8_t>()> make;
    VersionError expected;
  };
  // Each case damages one field and names the error that field should cause; a length that runs
  // past the data counts as truncation, while one that is too small or breaks nesting counts as a
  // bad block length.
  const Case cases[] = {
      {"fewer bytes than a header", [] { return std::vector<uint8_t>{0x06, 0x00, 0x00, 0x00}; },
       VersionError::kTruncated},
      {"root longer than the data",
       [] { Node t = SampleTree(); auto b = Encode(t); Put16(b, 0, static_cast<uint16_t>(b.size() + 1)); return b; },
       VersionError::kTruncated},
      {"root shorter than its header",
       [] { auto b = Encode(SampleTree()); Put16(b, 0, 4); return b; }, VersionError::kBadBlockLength},
      {"child longer than its parent",
       [] { Node t = SampleTree(); t.children[0].children[0].children[0].length = 0x400; return Encode(t); },
       VersionError::kBadBlockLength},
      {"child shorter than a header",
       [] { Node t = SampleTree(); t.children[1].length = 5; return Encode(t); }, VersionError::kBadBlockLength},
      {"key without terminator inside its block",
       [] {
         Node t = SampleTree();
         t.children[1].children[0].length = 6 + 4;  // ends inside "Translation"
         return Encode(t);
       },
       VersionError::kTruncated},
      {"root key is something else",
       [] { Node t = SampleTree(); t.key = u"VS_VERSION_INFX"; return Encode(t); }, VersionError::kNotVersionInfo},
      {"fixed info without its signature",
       [] { Node t = SampleTree(); t.value = FixedValue(0xFEEF04BC); return Encode(t); }, VersionError::kBadFixedInfo},
      {"fixed info too short",
       [] { Node t = SampleTree(); t.value.resize(20); return Encode(t); }, VersionError::kBadFixedInfo},
      {"nested far deeper than real files",
       [] {
         Node n{u"x", true, {}, {}, {}, {}};
         // Wraps the leaf 40 times, giving 41 nested blocks under the root, which must end in
         // kTooDeep.
         for (int i = 0; i < 40; ++i) n = Node{u"x", true, {}, {n}, {}, {}};
         return Encode(Node{u"VS_VERSION_INFO", false, {}, {n}, {}, {}});
       },
       VersionError::kTooDeep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VersionError error = VersionError::kNone;
    // The input is built fresh for each case, and the error must match even though no tree comes
    // back.
    EXPECT_FALSE(Parse(c.make(), &error));
    EXPECT_EQ(error, c.expected) << VersionErrorText(error);
  }
}

TEST(VersionInfo, EveryTruncationIsRefused) {
  std::vector<uint8_t> bytes = Encode(SampleTree());
  ASSERT_TRUE(Parse(bytes));
  // The stored root length is the full encoding, so every shorter prefix, down to empty, falls
  // short of it or of a header, and each must report kTruncated.
  for (size_t length = 0; length < bytes.size(); ++length) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    VersionError error = VersionError::kNone;
    EXPECT_FALSE(Parse(cut, &error)) << length;
    EXPECT_EQ(error, VersionError::kTruncated) << length;
  }
}

TEST(VersionInfo, EverySingleByteDamageIsRefusedOrStaysInBounds) {
  std::vector<uint8_t> bytes = Encode(SampleTree());
  size_t parsed = 0;
  for (size_t at = 0; at < bytes.size(); ++at) {
    // Zero and small lengths, a byte near the signed limit and all ones, written at every offset
    // in turn.
    for (uint8_t value : {0x00, 0x01, 0x06, 0x7F, 0xFF}) {
      std::vector<uint8_t> damaged = bytes;
      damaged[at] = value;
      auto info = Parse(damaged);
      if (!info) continue;
      ++parsed;
      // Every value view lies inside the data.
      std::vector<const formats::pe::VersionBlock*> pending = {&info->root()};
      // An explicit stack walks every block, so deep trees cost no recursion here.
      while (!pending.empty()) {
        const auto* block = pending.back();
        pending.pop_back();
        if (!block->value.empty()) {
          ASSERT_GE(block->value.data(), damaged.data());
          ASSERT_LE(block->value.data() + block->value.size(), damaged.data() + damaged.size());
        }
        for (const auto& child : block->children) pending.push_back(&child);
      }
      // The results are discarded; these calls only have to run on the damaged tree without
      // reading outside it.
      info->translations();
      info->Query(u"\\StringFileInfo\\041104b0\\ProductVersion");
    }
  }
  // Makes sure some damaged inputs still parsed, so the bounds checks above actually ran.
  EXPECT_GT(parsed, 0u);
}

}  // namespace

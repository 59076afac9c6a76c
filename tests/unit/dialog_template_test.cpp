/*
 * Checks the reader for Windows dialog resources in both classic (DLGTEMPLATE) and extended
 * (DLGTEMPLATEEX) form. Sample templates are written field by field with the fixture's Writer,
 * including the padding before each item. They are then parsed and compared member by member.
 * Damaged variants must fail with the matching DialogError. Two sweeps cut the samples at every
 * shorter length and overwrite every byte with five values, which exercises inputs no hand-written
 * case covers. Finally, ControlClassName is checked against the predefined class ordinals.
 */
#include "formats/dialog_template.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/unit/pe_fixture.h"

namespace {

using formats::pe::DialogError;
using formats::pe::DialogErrorText;
using formats::pe::DialogTemplate;
using formats::pe::NameOrOrdinal;
using formats::pe::ParseDialogTemplate;
using pe_fixture::Writer;

// Builders for the three forms of a name-or-ordinal field, used both to write samples and as
// expected parse results.
NameOrOrdinal None() { return {}; }
NameOrOrdinal Ord(uint16_t v) { return {NameOrOrdinal::Kind::kOrdinal, v, {}}; }
NameOrOrdinal Str(std::u16string s) { return {NameOrOrdinal::Kind::kString, 0, std::move(s)}; }

// Writes a sz_Or_Ord field.
void Field(Writer& w, const NameOrOrdinal& f) {
  // An empty field is one zero word, an ordinal is 0xFFFF followed by its value, and a string is
  // UTF-16 with a zero terminator. The first word tells the three apart.
  switch (f.kind) {
    case NameOrOrdinal::Kind::kNone: w.U16(0); break;
    case NameOrOrdinal::Kind::kOrdinal: w.U16(0xFFFF).U16(f.ordinal); break;
    case NameOrOrdinal::Kind::kString: w.Strz(f.text); break;
  }
}

constexpr uint32_t kPopupCaption = 0x80C00000;  // WS_POPUP | WS_CAPTION
constexpr uint32_t kModalFrame = 0x80;
// DS_SETFONT. When it is in the dialog style, a font block follows the title, and ClassicSample
// writes one only then.
constexpr uint32_t kSetFont = 0x40;
constexpr uint32_t kShellFont = 0x48;  // DS_SETFONT | DS_FIXEDSYS
// WS_CHILD | WS_VISIBLE, shared by every control in the samples.
constexpr uint32_t kChildVisible = 0x50000000;

// A classic template: a menu by ordinal, no class, a font, and four controls
// whose sizes exercise the DWORD alignment between items.
std::vector<uint8_t> ClassicSample(uint32_t style = kPopupCaption | kModalFrame | kSetFont) {
  Writer w;
  // Classic header: style, extended style, then an item count of 4, which must match the items
  // written below.
  w.U32(style).U32(0x00000008).U16(4);
  // x is -5 stored as a 16-bit word, so reading it back as -5 shows coordinates are parsed as
  // signed.
  w.U16(static_cast<uint16_t>(-5)).U16(20).U16(240).U16(120);
  Field(w, Ord(7));
  Field(w, None());
  w.Strz(u"Varirida Update");
  // A classic font block holds only a point size and a face name; weight, italic and charset
  // appear only in the extended form.
  if (style & kSetFont) w.U16(9).Strz(u"MS Shell Dlg");
  auto item = [&](uint32_t itemStyle, uint16_t id, NameOrOrdinal cls, NameOrOrdinal title,
                  std::vector<uint8_t> extra) {
    // Each item is padded to a 4-byte boundary, because the strings before it leave the buffer at
    // an arbitrary even length.
    w.Align(4);
    // Classic item: style, extended style, x, y, cx, cy, then a 16-bit id.
    w.U32(itemStyle).U32(0).U16(7).U16(100).U16(50).U16(14).U16(id);
    Field(w, cls);
    Field(w, title);
    // The creation data is a word-sized length followed by that many bytes.
    w.U16(static_cast<uint16_t>(extra.size())).Raw(extra);
  };
  item(kChildVisible | 0x00010001, 1, Ord(0x80), Str(u"OK"), {});
  item(kChildVisible | 0x3, 0xFFFF, Ord(0x82), Ord(100), {});
  item(kChildVisible, 1001, Str(u"msctls_progress32"), None(), {1, 2, 3});
  item(kChildVisible | 0x00800080, 1002, Ord(0x81), Str(u"C:\\"), {});
  return w.bytes;
}

// An extended template: string menu and class, a full font, DWORD ids.
std::vector<uint8_t> ExtendedSample() {
  Writer w;
  // Extended header: version 1, signature 0xFFFF, help id, extended style, style, then an item
  // count of 2.
  w.U16(1).U16(0xFFFF).U32(77).U32(0x00010000).U32(kPopupCaption | kModalFrame | kShellFont).U16(2);
  w.U16(0).U16(0).U16(300).U16(180);
  Field(w, Str(u"MAINMENU"));
  Field(w, Str(u"VariridaDlg"));
  w.Strz(u"更新");
  // Extended font block: point size, weight, italic byte, charset byte, then the face name.
  w.U16(9).U16(400).U8(1).U8(128).Strz(u"MS UI Gothic");
  w.Align(4);
  // Extended item: help id, extended style, style, geometry, then a 32-bit id. The id 0x12345
  // needs more than 16 bits, so it only reads back if the id is parsed as a DWORD.
  w.U32(5).U32(0x200).U32(kChildVisible | 0x3).U16(7).U16(7).U16(100).U16(200).U32(0x12345);
  Field(w, Ord(0x85));
  Field(w, None());
  w.U16(0);
  w.Align(4);
  w.U32(0).U32(0).U32(kChildVisible).U16(7).U16(30).U16(286).U16(12).U32(1003);
  Field(w, Str(u"msctls_progress32"));
  Field(w, Ord(0xC8));
  w.U16(5).Raw({9, 8, 7, 6, 5});
  return w.bytes;
}

TEST(DialogTemplate, ReadsClassicTemplate) {
  std::vector<uint8_t> bytes = ClassicSample();
  DialogError error = DialogError::kNone;
  auto d = ParseDialogTemplate(bytes, &error);
  ASSERT_TRUE(d) << DialogErrorText(error);
  EXPECT_FALSE(d->extended);
  EXPECT_EQ(d->style, kPopupCaption | kModalFrame | kSetFont);
  EXPECT_EQ(d->exStyle, 8u);
  EXPECT_EQ(d->helpId, 0u);
  EXPECT_EQ(d->x, -5);
  EXPECT_EQ(d->y, 20);
  EXPECT_EQ(d->cx, 240);
  EXPECT_EQ(d->cy, 120);
  EXPECT_EQ(d->menu, Ord(7));
  EXPECT_EQ(d->windowClass, None());
  EXPECT_EQ(d->title, u"Varirida Update");
  ASSERT_TRUE(d->font);
  EXPECT_EQ(d->font->pointSize, 9);
  // Classic fonts carry no weight or italic flag, so these keep their defaults.
  EXPECT_EQ(d->font->weight, 0);
  EXPECT_FALSE(d->font->italic);
  EXPECT_EQ(d->font->faceName, u"MS Shell Dlg");

  ASSERT_EQ(d->items.size(), 4u);
  struct Expected {
    uint32_t style;
    uint32_t id;
    NameOrOrdinal cls;
    NameOrOrdinal title;
    std::vector<uint8_t> extra;
  };
  const Expected expected[] = {
      {kChildVisible | 0x00010001, 1, Ord(0x80), Str(u"OK"), {}},
      {kChildVisible | 0x3, 0xFFFF, Ord(0x82), Ord(100), {}},
      {kChildVisible, 1001, Str(u"msctls_progress32"), None(), {1, 2, 3}},
      {kChildVisible | 0x00800080, 1002, Ord(0x81), Str(u"C:\\"), {}},
  };
  // The writer lambda gives every item the same geometry, so only style, id, class, title and
  // creation data differ per item.
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE("item " + std::to_string(i));
    const auto& item = d->items[i];
    EXPECT_EQ(item.style, expected[i].style);
    EXPECT_EQ(item.exStyle, 0u);
    EXPECT_EQ(item.helpId, 0u);
    EXPECT_EQ(item.x, 7);
    EXPECT_EQ(item.y, 100);
    EXPECT_EQ(item.cx, 50);
    EXPECT_EQ(item.cy, 14);
    EXPECT_EQ(item.id, expected[i].id);
    EXPECT_EQ(item.windowClass, expected[i].cls);
    EXPECT_EQ(item.title, expected[i].title);
    EXPECT_EQ(item.creationData, expected[i].extra);
  }
}

TEST(DialogTemplate, ReadsExtendedTemplate) {
  std::vector<uint8_t> bytes = ExtendedSample();
  DialogError error = DialogError::kNone;
  auto d = ParseDialogTemplate(bytes, &error);
  ASSERT_TRUE(d) << DialogErrorText(error);
  EXPECT_TRUE(d->extended);
  EXPECT_EQ(d->helpId, 77u);
  EXPECT_EQ(d->exStyle, 0x00010000u);
  EXPECT_EQ(d->style, kPopupCaption | kModalFrame | kShellFont);
  EXPECT_EQ(d->cx, 300);
  EXPECT_EQ(d->cy, 180);
  EXPECT_EQ(d->menu, Str(u"MAINMENU"));
  EXPECT_EQ(d->windowClass, Str(u"VariridaDlg"));
  EXPECT_EQ(d->title, u"更新");
  ASSERT_TRUE(d->font);
  EXPECT_EQ(d->font->pointSize, 9);
  EXPECT_EQ(d->font->weight, 400);
  EXPECT_TRUE(d->font->italic);
  EXPECT_EQ(d->font->charset, 128);
  EXPECT_EQ(d->font->faceName, u"MS UI Gothic");

  ASSERT_EQ(d->items.size(), 2u);
  EXPECT_EQ(d->items[0].helpId, 5u);
  EXPECT_EQ(d->items[0].exStyle, 0x200u);
  EXPECT_EQ(d->items[0].style, kChildVisible | 0x3);
  EXPECT_EQ(d->items[0].cy, 200);
  EXPECT_EQ(d->items[0].id, 0x12345u);
  EXPECT_EQ(d->items[0].windowClass, Ord(0x85));
  EXPECT_EQ(d->items[0].title, None());
  EXPECT_TRUE(d->items[0].creationData.empty());
  EXPECT_EQ(d->items[1].id, 1003u);
  EXPECT_EQ(d->items[1].cx, 286);
  EXPECT_EQ(d->items[1].windowClass, Str(u"msctls_progress32"));
  EXPECT_EQ(d->items[1].title, Ord(0xC8));
  EXPECT_EQ(d->items[1].creationData, (std::vector<uint8_t>{9, 8, 7, 6, 5}));
}

TEST(DialogTemplate, ReadsNoFontWithoutSetFont) {
  // Without DS_SETFONT no font block is written, so the item titles are only found if the parser
  // skips the font entirely.
  std::vector<uint8_t> bytes = ClassicSample(kPopupCaption | kModalFrame);
  auto d = ParseDialogTemplate(bytes);
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->font);
  ASSERT_EQ(d->items.size(), 4u);
  EXPECT_EQ(d->items[0].title, Str(u"OK"));
  EXPECT_EQ(d->items[3].title, Str(u"C:\\"));
}

TEST(DialogTemplate, ReadsEmptyDialog) {
  Writer w;
  w.U32(kPopupCaption).U32(0).U16(0).U16(0).U16(0).U16(10).U16(10);
  w.U16(0).U16(0).U16(0);  // no menu, default class, empty title
  auto d = ParseDialogTemplate(w.bytes);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->title, u"");
  EXPECT_TRUE(d->items.empty());
}

TEST(DialogTemplate, RefusesDamagedTemplates) {
  struct Case {
    const char* what;
    std::function<std::vector<uint8_t>()> make;
    DialogError expected;
  };
  // The classic item count is the word at offset 8, after two DWORDs. The extended count is at
  // offset 16, after version, signature and three DWORDs. The last extended item's creation-data
  // length sits 7 bytes from the end, just before its five data bytes.
  const Case cases[] = {
      {"empty", [] { return std::vector<uint8_t>{}; }, DialogError::kTruncated},
      {"more items claimed than present",
       [] { auto b = ClassicSample(); pe_fixture::Put16(b, 8, 5); return b; }, DialogError::kTruncated},
      {"65535 items claimed",
       [] { auto b = ExtendedSample(); pe_fixture::Put16(b, 16, 0xFFFF); return b; }, DialogError::kTruncated},
      {"creation data past the end",
       [] { auto b = ExtendedSample(); pe_fixture::Put16(b, b.size() - 7, 0x100); return b; },
       DialogError::kTruncated},
      {"title without terminator",
       [] {
         Writer w;
         // Str writes the title without the terminating zero that Strz would add.
         w.U32(kPopupCaption).U32(0).U16(0).U16(0).U16(0).U16(10).U16(10).U16(0).U16(0).Str(u"Title");
         return w.bytes;
       },
       DialogError::kTruncated},
      {"ordinal without its value",
       [] {
         Writer w;
         // The menu field starts with the 0xFFFF ordinal marker and then the data ends before its
         // value.
         w.U32(kPopupCaption).U32(0).U16(0).U16(0).U16(0).U16(10).U16(10).U16(0xFFFF);
         return w.bytes;
       },
       DialogError::kTruncated},
      {"extended version 2", [] { auto b = ExtendedSample(); b[0] = 2; return b; }, DialogError::kUnsupportedVersion},
      {"extended version 0", [] { auto b = ExtendedSample(); b[0] = 0; return b; }, DialogError::kUnsupportedVersion},
  };
  // make() builds a fresh buffer for each case, so a patch never carries over into the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DialogError error = DialogError::kNone;
    EXPECT_FALSE(ParseDialogTemplate(c.make(), &error));
    EXPECT_EQ(error, c.expected) << DialogErrorText(error);
  }
}

TEST(DialogTemplate, EveryTruncationIsRefused) {
  for (const auto& bytes : {ClassicSample(), ExtendedSample()}) {
    ASSERT_TRUE(ParseDialogTemplate(bytes));
    // Every strict prefix, including the empty one, must fail as kTruncated and never parse as a
    // shorter template.
    for (size_t length = 0; length < bytes.size(); ++length) {
      std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
      DialogError error = DialogError::kNone;
      EXPECT_FALSE(ParseDialogTemplate(cut, &error)) << length;
      EXPECT_EQ(error, DialogError::kTruncated) << length;
    }
  }
}

TEST(DialogTemplate, EverySingleByteDamageIsRefusedOrConsistent) {
  for (const auto& bytes : {ClassicSample(), ExtendedSample()}) {
    size_t parsed = 0;
    for (size_t at = 0; at < bytes.size(); ++at) {
      // Five replacement values at each offset cover zero, small, sign-bit and all-ones damage.
      for (uint8_t value : {0x00, 0x01, 0x40, 0x80, 0xFF}) {
        std::vector<uint8_t> damaged = bytes;
        damaged[at] = value;
        auto d = ParseDialogTemplate(damaged);
        if (!d) continue;
        ++parsed;
        // Each item takes at least 18 bytes, so no parse can report more
        // items than the data could hold.
        EXPECT_LE(d->items.size() * 18, damaged.size());
      }
    }
    // At least one damaged variant must parse, or the item-count check above never ran.
    EXPECT_GT(parsed, 0u);
  }
}

TEST(DialogTemplate, NamesPredefinedControlClasses) {
  const std::pair<uint16_t, const char*> cases[] = {
      {0x80, "Button"}, {0x81, "Edit"}, {0x82, "Static"}, {0x83, "ListBox"}, {0x84, "ScrollBar"}, {0x85, "ComboBox"},
  };
  for (auto [ordinal, name] : cases) {
    // ASSERT first, so a null result never reaches EXPECT_STREQ.
    ASSERT_NE(formats::pe::ControlClassName(ordinal), nullptr);
    EXPECT_STREQ(formats::pe::ControlClassName(ordinal), name);
  }
  // Ordinals outside 0x80–0x85 name no predefined class and give nullptr.
  for (uint16_t ordinal : {0x00, 0x7F, 0x86, 0xFFFF}) EXPECT_EQ(formats::pe::ControlClassName(ordinal), nullptr);
}

}  // namespace

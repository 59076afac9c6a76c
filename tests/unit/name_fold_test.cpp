// The one case-folding rule for code page 932 names: trail bytes are never
// letters, double-byte letters have case, double spellings are one character.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "formats/name_fold.h"
#include "formats/cp932.h"

namespace {

using formats::Cp932ToUtf16;
using formats::FoldName;
using formats::IsCp932LeadByte;
using formats::SameName;

// Returns the capital of a UTF-16 unit among the letters code page 932 can
// hold; every other unit is returned unchanged.
char16_t UpcaseUnit(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<char16_t>(c - 0x20);  // full-width Latin
  if (c >= 0x03B1 && c <= 0x03C9 && c != 0x03C2) return static_cast<char16_t>(c - 0x20);  // Greek
  if (c >= 0x0430 && c <= 0x044F) return static_cast<char16_t>(c - 0x20);  // Cyrillic
  if (c >= 0x0450 && c <= 0x045F) return static_cast<char16_t>(c - 0x50);
  if (c >= 0x2170 && c <= 0x217F) return static_cast<char16_t>(c - 0x10);  // small Roman numerals
  return c;
}

// The fold as Windows computes it, through the code page's conversion
// tables: a character is decoded, upper-cased and encoded again (which
// picks Windows' spelling of a character the code page spells twice);
// what is no character is kept byte for byte.
std::string TableFold(const std::string& name) {
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t n = formats::Cp932CharLength(name, i);
    const std::string one = name.substr(i, n);
    i += n;
    if (n == 1) {
      out += (one[0] >= 'a' && one[0] <= 'z') ? static_cast<char>(one[0] - 0x20) : one[0];
      continue;
    }
    const std::u16string u = formats::Cp932ToUtf16(one, 0);
    out += u.size() == 1 && u[0] != 0 ? formats::Utf16UnitToCp932(UpcaseUnit(u[0])) : one;
  }
  return out;
}

TEST(NameFold, PairsAreTheSameNameExactlyAsWindowsFoldsThem) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"Setup.EXE", "setup.exe", true},
      {"\x83\x41.txt", "\x83\x61.txt", false},   // ア and ヂ: trail bytes 41 and 61
      {"\x83\x5A", "\x83\x7A", false},           // trail bytes that look like Z and z
      {"\x95\x5C", "\x95\x7C", false},           // a trail byte 5C is no separator either
      {"\x82\x81\x82\x9A", "\x82\x60\x82\x79", true},  // ａｚ and ＡＺ
      {"\x83\xBF", "\x83\x9F", true},            // α Α
      {"\x83\xD6", "\x83\xB6", true},            // ω Ω
      {"\x84\x70", "\x84\x40", true},            // а А
      {"\x84\x7E", "\x84\x4E", true},            // the last small letter before the gap
      {"\x84\x80", "\x84\x4F", true},            // and the first after it
      {"\x84\x91", "\x84\x60", true},            // я Я
      {"\xFA\x40", "\x87\x54", true},            // ⅰ Ⅰ
      {"\xEE\xEF", "\xFA\x40", true},            // ⅰ in NEC's selection and IBM's extension
      {"\xFA\x4A", "\x87\x54", true},            // Ⅰ twice
      {"\xFA\x49", "\x87\x5D", true},            // ⅹ Ⅹ
      {"\x81\xE6", "\x87\x9A", true},            // ∵ thrice
      {"\x81\xE6", "\xFA\x5B", true},
      {"\x81\xCA", "\xEE\xF9", true},            // ¬
      {"\xED\x40", "\xFA\x5C", true},            // the first kanji of NEC's selection
      {"\xEE\xEC", "\xFC\x4B", true},            // and its last
      {"\x82\xA0", "\x83\x40", false},           // hiragana and katakana
      {"\xB1", "\xB2", false},                   // half-width kana have no case
      {"a\x83", "A\x83", true},                  // a lone lead byte at the end
      {"abc", "abcd", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SameName(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(NameFold, KeepsLengthAndLeavesWhatIsNoLetterAlone) {
  // 85 61 is no character and 81 61 is "∥": in both, 61 is a trail byte and
  // stays; FD, FF and a zero are single bytes without case.
  const std::string odd = std::string("\x85\x61\x81\x61\xFD\xFF", 6) + '\0' + "z";
  const std::string folded = FoldName(odd);
  ASSERT_EQ(folded.size(), odd.size());
  EXPECT_EQ(folded, std::string("\x85\x61\x81\x61\xFD\xFF", 6) + '\0' + "Z");
}

// The code page's conversion tables know every character of code page 932;
// the rule knows only the characters that fold. Both must split every one-
// and two-byte name into the same classes.
TEST(NameFold, AgreesWithTheCodePageTablesOnEveryCharacter) {
  std::map<std::string, std::string> byTables;  // table fold -> rule fold
  std::map<std::string, std::string> byRule;    // rule fold -> table fold
  auto check = [&](const std::string& name) {
    const std::string tables = TableFold(name);
    const std::string rule = FoldName(name);
    auto [a, newA] = byTables.emplace(tables, rule);
    auto [b, newB] = byRule.emplace(rule, tables);
    ASSERT_EQ(a->second, rule) << "the rule splits what the tables join: " << std::hex
                               << static_cast<unsigned>(static_cast<unsigned char>(name[0]));
    ASSERT_EQ(b->second, tables) << "the rule joins what the tables split: " << std::hex
                                 << static_cast<unsigned>(static_cast<unsigned char>(name[0]));
  };
  for (int b = 1; b < 256; ++b) check(std::string(1, static_cast<char>(b)));
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (!formats::IsCp932LeadByte(static_cast<unsigned char>(lead))) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      check(std::string{static_cast<char>(lead), static_cast<char>(trail)});
      if (HasFatalFailure()) return;
    }
  }
}

struct FoldCase {
  const char* what;
  std::string name;
  std::string folded;
};

TEST(NameFold, FoldsLettersAndDoubleSpellings) {
  const FoldCase cases[] = {
      {"ASCII letters", "Software\\Nv", "SOFTWARE\\NV"},
      {"digits and marks unchanged", "a1_-.", "A1_-."},
      {"trail byte 'a' is not a letter", "\x83\x61", "\x83\x61"},
      {"trail byte 0x5C kept, next letter folded", "\x95\x5C" "a", "\x95\x5C" "A"},
      {"full-width a", "\x82\x81", "\x82\x60"},
      {"Greek alpha", "\x83\xBF", "\x83\x9F"},
      {"Cyrillic a", "\x84\x70", "\x84\x40"},
      {"Cyrillic o after the gap at 0x847F", "\x84\x80", "\x84\x4F"},
      {"Cyrillic yo", "\x84\x76", "\x84\x46"},
      {"small Roman numeral one (IBM)", "\xFA\x40", "\x87\x54"},
      {"small Roman numeral one (NEC-selected)", "\xEE\xEF", "\x87\x54"},
      {"duplicate encodings fold together", "\xED\x40", "\xFA\x5C"},
      {"hiragana has no case", "\x82\xA0", "\x82\xA0"},
      {"half-width katakana has no case", "\xB1", "\xB1"},
      {"invalid pair kept byte for byte", "\x85\x61", "\x85\x61"},
      {"lone lead byte kept", "a\x81", "A\x81"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FoldName(c.name), c.folded) << c.what;
  }
}

TEST(NameFold, FoldingKeepsEveryCharacterACharacter) {
  for (unsigned b = 0x81; b < 0x100; ++b) {
    if (!IsCp932LeadByte(static_cast<uint8_t>(b))) continue;
    for (unsigned t = 0x40; t < 0x100; ++t) {
      const std::string two = {static_cast<char>(b), static_cast<char>(t)};
      const bool isMiddleDot = two == "\x81\x45";  // the one real U+30FB
      if (Cp932ToUtf16(two) == u"\u30FB" && !isMiddleDot) continue;  // not a character
      const std::string folded = FoldName(two);
      const std::u16string u = Cp932ToUtf16(folded);
      ASSERT_EQ(u.size(), 1u) << std::hex << b << t;
      EXPECT_EQ(u[0] == 0x30FB, isMiddleDot) << std::hex << b << t;
      EXPECT_EQ(FoldName(folded), folded) << std::hex << b << t;
    }
  }
}

TEST(NameFold, SameNameCases) {
  const struct {
    std::string a;
    std::string b;
    bool equal;
  } cases[] = {
      {"Software", "SOFTWARE", true},
      {"Software", "Softwar", false},
      {"\x83\x61", "\x83\x41", false},  // two different katakana, not a case pair
      {"\x82\x81\x82\x82", "\x82\x60\x82\x61", true},
      {"a\x81", "a\x81\x45", false},
      {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SameName(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
}

}  // namespace

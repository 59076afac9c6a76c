/*
 * Checks the simulated code page 932 conversions against the Windows answers recorded in the
 * tables. It covers bytes to UTF-16, UTF-16 to bytes with a lossless flag, UTF-8 to and from both,
 * lead-byte tests, character length, case folding and case-blind comparison. Most tests are case
 * tables run in a loop, and each failure is tagged with the case's description or its bytes in
 * hex. Two tests go through every lead byte paired with every trail byte from 0x40 to 0xFF, so
 * pairs no table names are checked too. Decoding gives U+30FB for bytes that make no character,
 * and both sweeps use that to skip such pairs.
 */
#include "platform/sim/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::sim {
namespace {

// Expected values below were read from MultiByteToWideChar(932) and
// WideCharToMultiByte(932) under Wine.

struct DecodeCase {
  const char* what;
  std::string ansi;
  std::u16string utf16;
};

TEST(CodePageTest, AnsiToUtf16MapsAsWindows) {
  // Each pair of bytes decodes as one unit, even when the second byte is not a valid trail:
  // "\x81\x20x" gives U+30FB then 'x'. A zero is the exception and is never swallowed, so
  // "\x81\0A" gives three units: U+30FB, zero and 'A'. The last case needs explicit lengths
  // because a literal would stop at the embedded zero.
  const DecodeCase cases[] = {
      {"ASCII", "Abc", u"Abc"},
      {"0x5C is a backslash, not a yen sign", "\x5C", u"\u005C"},
      {"0x7E is a tilde, not an overline", "\x7E", u"\u007E"},
      {"0x815F is FULLWIDTH REVERSE SOLIDUS", "\x81\x5F", u"\uFF3C"},
      {"0x8160 is FULLWIDTH TILDE, not WAVE DASH", "\x81\x60", u"\uFF5E"},
      {"0x8161 is PARALLEL TO", "\x81\x61", u"\u2225"},
      {"0x817C is FULLWIDTH HYPHEN-MINUS", "\x81\x7C", u"\uFF0D"},
      {"0x8191 is FULLWIDTH CENT SIGN", "\x81\x91", u"\uFFE0"},
      {"half-width katakana", "\xB1", u"\uFF71"},
      {"NEC row 13", "\x87\x40", u"\u2460"},
      {"NEC-selected IBM extension", "\xED\x40", u"\u7E8A"},
      {"IBM extension", "\xFA\x40", u"\u2170"},
      {"user-defined area", "\xF0\x40", u"\uE000"},
      {"trail byte 0x5C", "\x95\x5C", u"\u8868"},
      {"single byte 0x80", "\x80", u"\u0080"},
      {"single byte 0xA0", "\xA0", u"\uF8F0"},
      {"single bytes 0xFD-0xFF", "\xFD\xFE\xFF", u"\uF8F1\uF8F2\uF8F3"},
      {"lead byte with a non-trail byte: both bytes give U+30FB", "\x81\x20x", u"\u30FBx"},
      {"unassigned pair", "\x85\x41", u"\u30FB"},
      {"lead byte at the end", "ab\x81", u"ab\u30FB"},
      {"lead byte before a zero keeps the zero", std::string("\x81\0A", 3), std::u16string(u"\u30FB\0A", 3)},
      {"empty", "", u""},
  };
  for (const auto& c : cases) {
    // The description goes into the failure message, so a failing row can be found without a
    // debugger.
    EXPECT_EQ(AnsiToUtf16(c.ansi), c.utf16) << c.what;
  }
}

struct EncodeCase {
  const char* what;
  std::u16string utf16;
  std::string ansi;
  bool lossless;
};

TEST(CodePageTest, Utf16ToAnsiMapsAsWindows) {
  const EncodeCase cases[] = {
      {"ASCII", u"Abc", "Abc", true},
      {"zero", std::u16string(1, u'\0'), std::string(1, '\0'), true},
      {"FULLWIDTH TILDE", u"\uFF5E", "\x81\x60", true},
      {"WAVE DASH has no mapping on Windows", u"\u301C", "?", false},
      {"EM DASH has no mapping on Windows", u"\u2014", "?", false},
      {"HORIZONTAL BAR is 0x815C", u"\u2015", "\x81\x5C", true},
      {"DOUBLE VERTICAL LINE has no mapping on Windows", u"\u2016", "?", false},
      {"MINUS SIGN has no mapping on Windows", u"\u2212", "?", false},
      {"OVERLINE has no mapping on Windows", u"\u203E", "?", false},
      {"FULLWIDTH MACRON", u"\uFFE3", "\x81\x50", true},
      {"YEN SIGN best fit to 0x5C", u"\u00A5", "\x5C", false},
      {"CENT SIGN best fit to the full-width one", u"\u00A2", "\x81\x91", false},
      {"e acute best fit", u"\u00E9", "e", false},
      {"sharp s best fit", u"\u00DF", "s", false},
      {"left guillemet best fit", u"\u00AB", "\x81\xE1", false},
      {"hiragana vu best fit to katakana", u"\u3094", "\x83\x94", false},
      {"duplicate code: IBM form preferred", u"\u7E8A", "\xFA\x5C", true},
      {"duplicate code: JIS form preferred", u"\u2252", "\x81\xE0", true},
      {"private use round trip", u"\uF8F0\uF8F3", "\xA0\xFF", true},
      {"EURO SIGN", u"\u20AC", "?", false},
      {"surrogate pair gives two '?'", u"a\U0001F600b", "a??b", false},
      {"lone surrogate", u"\xD800", "?", false},
      {"Japanese", u"\u65E5\u672C\u8A9E", "\x93\xFA\x96\x7B\x8C\xEA", true},
  };
  for (const auto& c : cases) {
    // The flag starts at the opposite of the expected value, so the check below fails unless
    // Utf16ToAnsi writes the flag in every case.
    bool lossless = !c.lossless;
    EXPECT_EQ(Utf16ToAnsi(c.utf16, &lossless), c.ansi) << c.what;
    EXPECT_EQ(lossless, c.lossless) << c.what;
  }
}

// Sweeps all 256 first bytes. Lead bytes are paired with each trail from 0x40 to 0xFF, and every
// other byte is checked on its own.
TEST(CodePageTest, EveryCharacterReadsBackAsItself) {
  // Decoding then encoding may pick the preferred one of two codes for a
  // character, but never another character.
  for (unsigned b = 0; b < 0x100; ++b) {
    const std::string one(1, static_cast<char>(b));
    if (IsDbcsLeadByte(static_cast<uint8_t>(b))) {
      for (unsigned t = 0x40; t < 0x100; ++t) {
        const std::string two = {static_cast<char>(b), static_cast<char>(t)};
        const std::u16string u = AnsiToUtf16(two);
        // A pair must decode to exactly one UTF-16 unit, or the round trip below would compare
        // more than one character.
        ASSERT_EQ(u.size(), 1u) << std::hex << b << t;
        // Any pair that decodes to U+30FB is skipped, the real middle dot at 0x8145 included.
        if (u[0] == 0x30FB) continue;  // not a character
        bool lossless = false;
        // The comparison is made after decoding again, not on the bytes. A character with two
        // codes, such as the one at 0xED40, encodes to its preferred code 0xFA5C, which must still
        // decode to the same character.
        EXPECT_EQ(AnsiToUtf16(Utf16ToAnsi(u, &lossless)), u) << std::hex << b << t;
        EXPECT_TRUE(lossless) << std::hex << b << t;
      }
    } else {
      // A single byte must come back as itself. This includes 0x80, 0xA0 and 0xFD to 0xFF, which
      // decode to U+0080 and private-use characters.
      EXPECT_EQ(Utf16ToAnsi(AnsiToUtf16(one)), one) << std::hex << b;
    }
  }
}

// The rows are the edges of the two lead ranges, 0x81 to 0x9F and 0xE0 to 0xFC, together with
// their neighbours on each side.
TEST(CodePageTest, LeadBytes) {
  const struct {
    uint8_t byte;
    bool lead;
  } cases[] = {{0x5C, false}, {0x80, false}, {0x81, true}, {0x9F, true}, {0xA0, false},
               {0xDF, false}, {0xE0, true},  {0xFC, true}, {0xFD, false}, {0xFF, false}};
  for (const auto& c : cases) {
    // int{} makes the byte print as a number instead of as a character.
    EXPECT_EQ(IsDbcsLeadByte(c.byte), c.lead) << std::hex << int{c.byte};
  }
}

TEST(CodePageTest, AnsiCharLengthNeverRunsPastTheEnd) {
  const std::string text = "a\x95\x5C\x81";
  // At index 1, lead byte 0x95 takes its trail 0x5C along, so the length is 2 even though 0x5C
  // alone is a backslash.
  EXPECT_EQ(AnsiCharLength(text, 0), 1u);
  EXPECT_EQ(AnsiCharLength(text, 1), 2u);
  // A lone lead byte at the end counts as 1, so stepping by these lengths lands exactly on
  // text.size() and never past it.
  EXPECT_EQ(AnsiCharLength(text, 3), 1u);  // lead byte with nothing after it
}

struct Utf8Case {
  const char* what;
  std::string utf8;
  std::u16string utf16;
  bool valid;
};

// Replacement counts as MultiByteToWideChar(CP_UTF8) gives them under Wine.
TEST(CodePageTest, Utf8ToUtf16ReplacesLikeWindows) {
  // A sequence cut short by a byte that cannot continue it gives one U+FFFD, and the next byte is
  // read afresh. A byte that can never start a sequence (C0, C1, F5 and up, FF, and stray
  // continuation bytes) gives one U+FFFD each. Overlong, surrogate and above-range forms of three
  // and four bytes give one U+FFFD fewer than their byte count: E0 80 80 gives two.
  const Utf8Case cases[] = {
      {"ASCII", "abc", u"abc", true},
      {"three-byte", "\xE6\x97\xA5", u"\u65E5", true},
      {"four-byte gives a surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600", true},
      {"U+FFFF is well-formed", "\xEF\xBF\xBF", u"\uFFFF", true},
      {"truncated sequence", "a\xE6\x97x", u"a\uFFFDx", false},
      {"truncated then valid", "\xE6\x97\xE6\x97\xA5", u"\uFFFD\u65E5", false},
      {"overlong two-byte", "a\xC0\xAFx", u"a\uFFFD\uFFFDx", false},
      {"C1 lead", "\xC1\xBF", u"\uFFFD\uFFFD", false},
      {"overlong three-byte drops two bytes", "\xE0\x80\x80", u"\uFFFD\uFFFD", false},
      {"overlong four-byte drops two bytes", "\xF0\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD", false},
      {"encoded surrogate drops two bytes", "\xED\xA0\x80", u"\uFFFD\uFFFD", false},
      {"above U+10FFFF drops two bytes", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD", false},
      {"F5 lead", "\xF5\x80", u"\uFFFD\uFFFD", false},
      {"FF byte", "\xFF", u"\uFFFD", false},
      {"lone continuation bytes", "\x80\x80", u"\uFFFD\uFFFD", false},
      {"four-byte cut after three", "\xF0\x9F\x98x", u"\uFFFDx", false},
      {"lead at the end", "a\xE6", u"a\uFFFD", false},
      {"five-byte form", "\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", false},
  };
  for (const auto& c : cases) {
    // The flag starts at the opposite value, so a converter that leaves it untouched fails the
    // check.
    bool valid = !c.valid;
    EXPECT_EQ(Utf8ToUtf16(c.utf8, &valid), c.utf16) << c.what;
    EXPECT_EQ(valid, c.valid) << c.what;
  }
}

TEST(CodePageTest, Utf16ToUtf8) {
  // The surrogate pair becomes one four-byte sequence, not two three-byte ones.
  EXPECT_EQ(Utf16ToUtf8(u"a\u65E5\U0001F600"), "a\xE6\x97\xA5\xF0\x9F\x98\x80");
  // The literal is split so that 'b' is not read as a fifth hex digit of \xDC00. A lone low
  // surrogate becomes EF BF BD, the UTF-8 of U+FFFD.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(u"a\xDC00" u"b")), "a\xEF\xBF\xBD" "b");
}

TEST(CodePageTest, Utf8ToAnsiReportsLoss) {
  const struct {
    const char* what;
    std::string utf8;
    std::string ansi;
    bool ok;
  } cases[] = {
      {"Japanese", "\xE6\x97\xA5\xE6\x9C\xAC", "\x93\xFA\x96\x7B", true},
      {"FULLWIDTH TILDE", "\xEF\xBD\x9E", "\x81\x60", true},
      {"WAVE DASH", "\xE3\x80\x9C", "?", false},
      {"best fit is a loss", "caf\xC3\xA9", "cafe", false},
      {"invalid UTF-8", "a\xFF", "a?", false},
  };
  // The flag goes false on every kind of loss the rows show: no mapping, best fit, and invalid
  // UTF-8, where the replaced byte ends up as '?'.
  for (const auto& c : cases) {
    bool ok = !c.ok;
    EXPECT_EQ(Utf8ToAnsi(c.utf8, &ok), c.ansi) << c.what;
    EXPECT_EQ(ok, c.ok) << c.what;
  }
  // A null flag pointer is accepted and the conversion still happens.
  EXPECT_EQ(Utf8ToAnsi("x", nullptr), "x");
}

TEST(CodePageTest, AnsiToUtf8) {
  // The pair 0x95 0x5C converts as a single character, so its 0x5C is not taken for the backslash
  // that comes before it.
  EXPECT_EQ(AnsiToUtf8("C:\\\x95\x5C"), "C:\\\xE8\xA1\xA8");
  // A lone lead byte turns into U+30FB, and those three bytes are its UTF-8.
  EXPECT_EQ(AnsiToUtf8("\x81"), "\xE3\x83\xBB");  // U+30FB
}

struct FoldCase {
  const char* what;
  std::string name;
  std::string folded;
};

TEST(CodePageTest, FoldCaseAnsi) {
  // Folding maps lower case to upper case within the code page: ASCII, full-width, Greek and
  // Cyrillic letters. It also maps each character with two codes to one code, so folded names of
  // the same character compare equal. Bytes inside a pair are never folded as ASCII. The
  // lower-case Cyrillic run skips trail 0x7F: 0x8470 folds to 0x8440 with an offset of 0x30, but
  // 0x8480 folds to 0x844F rather than 0x8450.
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
    EXPECT_EQ(FoldCaseAnsi(c.name), c.folded) << c.what;
  }
}

// Every real character must fold to one real character, and folding must be idempotent. Without
// that, a name folded twice could stop matching itself.
TEST(CodePageTest, FoldingKeepsEveryCharacterACharacter) {
  for (unsigned b = 0x81; b < 0x100; ++b) {
    if (!IsDbcsLeadByte(static_cast<uint8_t>(b))) continue;
    for (unsigned t = 0x40; t < 0x100; ++t) {
      const std::string two = {static_cast<char>(b), static_cast<char>(t)};
      // 0x8145 is the only pair whose own character is U+30FB. Every other pair that decodes to
      // U+30FB is no character and is skipped.
      const bool isMiddleDot = two == "\x81\x45";  // the one real U+30FB
      if (AnsiToUtf16(two) == u"\u30FB" && !isMiddleDot) continue;  // not a character
      const std::string folded = FoldCaseAnsi(two);
      const std::u16string u = AnsiToUtf16(folded);
      ASSERT_EQ(u.size(), 1u) << std::hex << b << t;
      // The folded result is U+30FB only for the middle dot, so folding never turns a character
      // into a non-character.
      EXPECT_EQ(u[0] == 0x30FB, isMiddleDot) << std::hex << b << t;
      // Folding the folded form must leave it unchanged.
      EXPECT_EQ(FoldCaseAnsi(folded), folded) << std::hex << b << t;
    }
  }
}

TEST(CodePageTest, EqualsNoCaseAnsi) {
  // 0x8361 and 0x8341 differ by 0x20, the same gap as ASCII case, yet they must not match. A lone
  // lead byte must not equal a full pair that starts with it.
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
    EXPECT_EQ(EqualsNoCaseAnsi(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
}

}  // namespace
}  // namespace platform::sim

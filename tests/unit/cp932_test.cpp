/*
 * Checks the code page 932 converters against Windows behaviour. The exact UTF-8 encoder must
 * refuse, with a column and reason, any character that has no faithful Shift-JIS form. The lossy
 * decoder and encoder must reproduce Windows replacements and best-fit choices, and the lead-byte,
 * character-length and UTF-8/UTF-16 helpers are checked too. Most tests are tables of inputs with
 * expected bytes, flags or error text. Two sweeps go further: one checks every non-surrogate BMP
 * code point from U+0080, and one checks every single byte and every lead/trail pair. They compare
 * the converters with the Windows-compatible conversion and with a decode/encode round trip.
 */
#include "formats/cp932.h"

#include <gtest/gtest.h>

#include <string>

#include "formats/utf8.h"

namespace formats {
namespace {

// Builds UTF-8 by hand so the inputs do not come from the converters under test. It does no range
// or surrogate check. Example: U+00E9 is below 0x800, so it gives 0xC0|(0xE9>>6) = 0xC3, then
// 0x80|(0xE9&0x3F) = 0xA9, the "caf\xC3\xA9" used below.
std::string Utf8Of(char32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return s;
}

// Each row pairs UTF-8 input with the only Shift-JIS bytes accepted. Rows cover empty input, ASCII
// (including backslash and tilde) passed through unchanged, a trail byte equal to 0x5C,
// single-byte half-width katakana, and characters that own two codes, where the encoder must
// choose one specific form.
TEST(Cp932Exact, ConvertsWhatWindowsHolds) {
  struct Case {
    const char* utf8;
    const char* sjis;
  };
  const Case cases[] = {
      {"", ""},
      {"Nv's Varirida 10.32\r\n", "Nv's Varirida 10.32\r\n"},
      {"アップデータ", "\x83\x41\x83\x62\x83\x76\x83\x66\x81\x5b\x83\x5e"},
      {"表示", "\x95\x5c\x8e\xa6"},                 // a trail byte 0x5C
      {"ｱｲｳ", "\xb1\xb2\xb3"},                     // half-width katakana: single bytes
      {"①㈱№", "\x87\x40\x87\x8a\x87\x82"},        // NEC row 13, not the IBM duplicates
      {"ⅰ纊", "\xfa\x40\xfa\x5c"},                 // IBM extensions, not the NEC-selected copies
      {"～∥－―￠￡￢", "\x81\x60\x81\x61\x81\x7c\x81\x5c\x81\x91\x81\x92\x81\xca"},
      {"\\~", "\\~"},
  };
  for (const Case& c : cases) {
    std::string out, why;
    // ASSERT stops on the first refusal, so the comparison below never runs on a partial output.
    ASSERT_TRUE(Utf8ToCp932Exact(c.utf8, &out, &why)) << c.utf8 << ": " << why;
    EXPECT_EQ(out, c.sjis) << c.utf8;
  }
}

// These seven characters are what JIS readings of the bytes decode to, and Windows does not map
// them exactly. The exact encoder still accepts them and writes the bytes of their full-width
// Windows counterparts, the same bytes as the look-alike row of the first test.
TEST(Cp932Exact, JisReadingsBecomeTheirWindowsLookAlikes) {
  const std::pair<char32_t, const char*> readings[] = {
      {0x301C, "\x81\x60"}, {0x2016, "\x81\x61"}, {0x2212, "\x81\x7c"}, {0x2014, "\x81\x5c"},
      {0x00A2, "\x81\x91"}, {0x00A3, "\x81\x92"}, {0x00AC, "\x81\xca"},
  };
  for (const auto& [cp, sjis] : readings) {
    std::string out, why;
    // The hex code point is printed on failure because the UTF-8 bytes alone are hard to read in a
    // test log.
    ASSERT_TRUE(Utf8ToCp932Exact(Utf8Of(cp), &out, &why)) << std::hex << static_cast<unsigned>(cp) << ": " << why;
    EXPECT_EQ(out, sjis) << std::hex << static_cast<unsigned>(cp);
  }
}

// A refusal fills why with a 1-based column and either the code point in U+ form or the offending
// byte of malformed UTF-8. For example, "price " is six characters, so the yen sign after it is
// column 7. Malformed input names the lead byte of the bad sequence, whether it is cut short,
// overlong or an encoded surrogate.
TEST(Cp932Exact, RefusalsNameTheCharacterAndItsColumn) {
  struct Case {
    std::string utf8;
    const char* error;
  };
  const Case cases[] = {
      {"price \xC2\xA5" "100", "column 7: U+00A5 has no Shift-JIS (code page 932) form"},   // would be '\'
      {"a\xE2\x80\xBE", "column 2: U+203E has no Shift-JIS (code page 932) form"},          // would be '~'
      {"caf\xC3\xA9", "column 4: U+00E9 has no Shift-JIS (code page 932) form"},
      {"ok \xF0\x9F\x98\x80", "column 4: U+1F600 has no Shift-JIS (code page 932) form"},
      {"\xE3\x81", "column 1: not UTF-8 (byte 0xE3)"},                                      // cut short
      {"ab\xC0\x80", "column 3: not UTF-8 (byte 0xC0)"},                                    // overlong
      {"\xED\xA0\x80", "column 1: not UTF-8 (byte 0xED)"},                                  // a surrogate
      {"\xFF", "column 1: not UTF-8 (byte 0xFF)"},
  };
  for (const Case& c : cases) {
    std::string out, why;
    // Only the result and the message are checked; what out holds after a refusal is left open.
    EXPECT_FALSE(Utf8ToCp932Exact(c.utf8, &out, &why)) << c.utf8;
    EXPECT_EQ(why, c.error);
  }
}

// Every code point of the Basic Multilingual Plane against the conversion
// that answers as WideCharToMultiByte does: a character is written exactly
// when Windows maps it exactly, and to the same bytes.
TEST(Cp932Exact, AgreesWithTheWindowsConversion) {
  // Counts the code points that both sides wrote identically. The bound at the end stops a vacuous
  // pass in which both converters refuse everything.
  int written = 0;
  for (char32_t cp = 0x80; cp <= 0xFFFF; ++cp) {
    // Surrogate code points are not scalar values, and as single UTF-16 units they are lone
    // surrogates, so neither side has a character to compare.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    bool exact = false;
    // exact reports whether the Windows-compatible conversion maps this unit exactly, rather than
    // by best fit or '?'.
    const std::string windows = Utf16UnitToCp932(static_cast<char16_t>(cp), &exact);
    std::string out, why;
    const bool ok = Utf8ToCp932Exact(Utf8Of(cp), &out, &why);
    const bool jisReading = cp == 0x301C || cp == 0x2016 || cp == 0x2212 || cp == 0x2014 || cp == 0x00A2 ||
                            cp == 0x00A3 || cp == 0x00AC;
    // The seven JIS readings are the deliberate difference tested above: the exact encoder accepts
    // them and Windows does not, so comparing them here would fail.
    if (jisReading) continue;
    // ASSERT ends the sweep at the first disagreement instead of reporting a cascade across the
    // whole plane.
    ASSERT_EQ(ok, exact) << std::hex << "U+" << static_cast<unsigned>(cp) << " " << why;
    if (ok) {
      EXPECT_EQ(out, windows) << std::hex << "U+" << static_cast<unsigned>(cp);
      ++written;
    }
  }
  EXPECT_GT(written, 7000) << "the JIS X 0208 repertoire alone has more than 6,800 characters";
}


// Expected values below were read from MultiByteToWideChar(932) and
// WideCharToMultiByte(932) under Wine.

struct DecodeCase {
  const char* what;
  std::string ansi;
  std::u16string utf16;
};

// Decoding never reports an error; undecodable input becomes U+30FB. A lead byte with a non-trail
// byte consumes both bytes into one U+30FB. The lone bytes 0x80, 0xA0 and 0xFD–0xFF become U+0080
// and private-use U+F8F0–U+F8F3. A lead byte before a zero yields U+30FB and still keeps the zero.
TEST(Cp932, DecodesAsWindows) {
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
    EXPECT_EQ(Cp932ToUtf16(c.ansi), c.utf16) << c.what;
  }
}

struct EncodeCase {
  const char* what;
  std::u16string utf16;
  std::string ansi;
  // True only when every character had an exact code. A best fit or a '?' substitute makes it
  // false.
  bool lossless;
};

// Where no exact code exists, the encoder writes the Windows best-fit byte or '?', and a surrogate
// pair gives one '?' per UTF-16 unit. A character with two codes comes out in its preferred form.
// For example, U+7E8A is written as 0xFA5C, even though 0xED40 also decodes to it.
TEST(Cp932, EncodesAsWindows) {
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
    // The flag starts opposite to the expected value, so the check proves the function wrote it
    // rather than left it as it was.
    bool lossless = !c.lossless;
    EXPECT_EQ(Utf16ToCp932(c.utf16, &lossless), c.ansi) << c.what;
    EXPECT_EQ(lossless, c.lossless) << c.what;
  }
}

TEST(Cp932, EveryCharacterReadsBackAsItself) {
  // Decoding then encoding may pick the preferred one of two codes for a
  // character, but never another character.
  for (unsigned b = 0; b < 0x100; ++b) {
    const std::string one(1, static_cast<char>(b));
    // Every trail byte from 0x40 to 0xFF is tried with each lead byte. Each pair must decode to
    // exactly one UTF-16 unit, including pairs that give U+30FB.
    if (IsCp932LeadByte(static_cast<uint8_t>(b))) {
      for (unsigned t = 0x40; t < 0x100; ++t) {
        const std::string two = {static_cast<char>(b), static_cast<char>(t)};
        const std::u16string u = Cp932ToUtf16(two);
        ASSERT_EQ(u.size(), 1u) << std::hex << b << t;
        if (u[0] == 0x30FB) continue;  // not a character
        bool lossless = false;
        // The round trip compares characters, not bytes, because a duplicate code re-encodes to
        // its preferred form.
        EXPECT_EQ(Cp932ToUtf16(Utf16ToCp932(u, &lossless)), u) << std::hex << b << t;
        EXPECT_TRUE(lossless) << std::hex << b << t;
      }
    } else {
      // Single bytes must round-trip byte for byte, including those that decode to U+0080 or to
      // private-use code points.
      EXPECT_EQ(Utf16ToCp932(Cp932ToUtf16(one)), one) << std::hex << b;
    }
  }
}

// The cases sit on both edges of each lead range, 0x81–0x9F and 0xE0–0xFC, and just outside them.
TEST(Cp932, LeadBytes) {
  const struct {
    uint8_t byte;
    bool lead;
  } cases[] = {{0x5C, false}, {0x80, false}, {0x81, true}, {0x9F, true}, {0xA0, false},
               {0xDF, false}, {0xE0, true},  {0xFC, true}, {0xFD, false}, {0xFF, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsCp932LeadByte(c.byte), c.lead) << std::hex << int{c.byte};
  }
}

TEST(Cp932, CharLengthNeverRunsPastTheEnd) {
  // Cp932CharLength gives the byte length of the character that starts at an index. Here that is 1
  // for 'a' and 2 for 0x95 with its trail 0x5C. A final lead byte counts as 1, so stepping by it
  // stops exactly at the end.
  const std::string text = "a\x95\x5C\x81";
  EXPECT_EQ(Cp932CharLength(text, 0), 1u);
  EXPECT_EQ(Cp932CharLength(text, 1), 2u);
  EXPECT_EQ(Cp932CharLength(text, 3), 1u);  // lead byte with nothing after it
}

struct Utf8Case {
  const char* what;
  std::string utf8;
  std::u16string utf16;
  bool valid;
};

// Replacement counts as MultiByteToWideChar(CP_UTF8) gives them under Wine.
TEST(Utf8, DecodingReplacesLikeWindows) {
  // Malformed input becomes U+FFFD. A cut-short sequence gives one U+FFFD for the bytes read so
  // far. Overlong, surrogate and out-of-range forms give one U+FFFD for the lead and its first
  // continuation, then one more for each stray byte after it. So E0 80 80 gives two, and F0 80 80
  // 80 gives three.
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
    // The flag is seeded with the opposite value, so a decoder that never writes it fails.
    bool valid = !c.valid;
    EXPECT_EQ(Utf8ToUtf16(c.utf8, &valid), c.utf16) << c.what;
    EXPECT_EQ(valid, c.valid) << c.what;
  }
}

TEST(Utf8, FromUtf16) {
  EXPECT_EQ(Utf16ToUtf8(u"a\u65E5\U0001F600"), "a\xE6\x97\xA5\xF0\x9F\x98\x80");
  // An unpaired low surrogate becomes U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(u"a\xDC00" u"b")), "a\xEF\xBF\xBD" "b");
}

// The flag is cleared by a best fit, by a character written as '?', or by invalid UTF-8, whose
// replacement is itself written as '?'.
TEST(Cp932, FromUtf8ReportsLoss) {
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
  for (const auto& c : cases) {
    bool ok = !c.ok;
    EXPECT_EQ(Utf8ToCp932(c.utf8, &ok), c.ansi) << c.what;
    EXPECT_EQ(ok, c.ok) << c.what;
  }
  // A null flag pointer is accepted when the caller does not need to know about loss.
  EXPECT_EQ(Utf8ToCp932("x", nullptr), "x");
}

TEST(Cp932, ToUtf8) {
  // A path backslash stays U+005C, and the 0x5C trail byte of 0x955C is read as part of its
  // character, not as a separator.
  EXPECT_EQ(Cp932ToUtf8("C:\\\x95\x5C"), "C:\\\xE8\xA1\xA8");
  EXPECT_EQ(Cp932ToUtf8("\x81"), "\xE3\x83\xBB");  // U+30FB
}

}  // namespace
}  // namespace formats

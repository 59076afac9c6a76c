// The UTF-8 to Shift-JIS conversion of package texts: the bytes Windows uses
// for every character it holds, the JIS X 0208 readings written as their
// Windows look-alikes, and a clear refusal for everything else.
#include <gtest/gtest.h>

#include <string>

#include "platform/sim/codepage.h"
#include "tools/upkit/cp932.h"

namespace {

using upkit::Cp932FileName;
using upkit::Cp932ToUtf8;
using upkit::Utf8ToCp932;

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

TEST(UpkitCp932, ConvertsWhatWindowsHolds) {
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
    ASSERT_TRUE(Utf8ToCp932(c.utf8, &out, &why)) << c.utf8 << ": " << why;
    EXPECT_EQ(out, c.sjis) << c.utf8;
  }
}

TEST(UpkitCp932, JisReadingsBecomeTheirWindowsLookAlikes) {
  const std::pair<char32_t, const char*> readings[] = {
      {0x301C, "\x81\x60"}, {0x2016, "\x81\x61"}, {0x2212, "\x81\x7c"}, {0x2014, "\x81\x5c"},
      {0x00A2, "\x81\x91"}, {0x00A3, "\x81\x92"}, {0x00AC, "\x81\xca"},
  };
  for (const auto& [cp, sjis] : readings) {
    std::string out, why;
    ASSERT_TRUE(Utf8ToCp932(Utf8Of(cp), &out, &why)) << std::hex << static_cast<unsigned>(cp) << ": " << why;
    EXPECT_EQ(out, sjis) << std::hex << static_cast<unsigned>(cp);
  }
}

TEST(UpkitCp932, RefusalsNameTheCharacterAndItsColumn) {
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
    EXPECT_FALSE(Utf8ToCp932(c.utf8, &out, &why)) << c.utf8;
    EXPECT_EQ(why, c.error);
  }
}

// Every code point of the Basic Multilingual Plane against the simulated
// machine's code page, which answers as WideCharToMultiByte does: a character
// is written exactly when Windows maps it exactly, and to the same bytes.
TEST(UpkitCp932, AgreesWithTheSimulatedWindowsCodePage) {
  int written = 0;
  for (char32_t cp = 0x80; cp <= 0xFFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    bool exact = false;
    const std::string windows = platform::sim::Utf16UnitToAnsi(static_cast<char16_t>(cp), &exact);
    std::string out, why;
    const bool ok = Utf8ToCp932(Utf8Of(cp), &out, &why);
    const bool jisReading = cp == 0x301C || cp == 0x2016 || cp == 0x2212 || cp == 0x2014 || cp == 0x00A2 ||
                            cp == 0x00A3 || cp == 0x00AC;
    if (jisReading) continue;
    ASSERT_EQ(ok, exact) << std::hex << "U+" << static_cast<unsigned>(cp) << " " << why;
    if (ok) {
      EXPECT_EQ(out, windows) << std::hex << "U+" << static_cast<unsigned>(cp);
      ++written;
    }
  }
  EXPECT_GT(written, 7000) << "the JIS X 0208 repertoire alone has more than 6,800 characters";
}

TEST(UpkitCp932, BackToUtf8ReadsAsWindowsDoes) {
  EXPECT_EQ(Cp932ToUtf8("\x83\x41\x83\x62\x83\x76"), "アップ");
  EXPECT_EQ(Cp932ToUtf8("\x81\x60"), "～");        // 0x8160 is U+FF5E on Windows
  EXPECT_EQ(Cp932ToUtf8("ab\x83"), "ab\xEF\xBF\xBD");  // a lead byte at the end
  EXPECT_EQ(Cp932ToUtf8("\x80"), "\xC2\x80");      // Windows keeps 0x80 as U+0080
}

TEST(UpkitCp932, FileNameIsTheTextAfterTheLastRealBackslash) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {
      {"C:\\VRD1032\\Release\\ZIRAZI9.exe", "ZIRAZI9.exe"},
      {"ZIRAZI9.exe", ""},                               // no '\'
      {"C:\\VRD1032\\Doc\\", ""},                        // nothing after the last '\'
      {"", ""},
      {"C:\\\x95\x5c\x8e\xa6.txt", "\x95\x5c\x8e\xa6.txt"},  // 表示.txt: 0x5C is a trail byte
      {"C:\\Doc\\\x83\x5c", "\x83\x5c"},                 // ソ at the very end
      {"C:\\\x83\x5c\\a.txt", "a.txt"},                   // ソ as a folder, then a real '\'
      {"C:\\a\\\x83", "\x83"},                            // a lone lead byte at the end
  };
  for (const Case& c : cases) EXPECT_EQ(Cp932FileName(c.path), c.name) << c.path;
}

TEST(UpkitCp932, WindowsFileNames) {
  const std::pair<const char*, bool> cases[] = {
      {"ZIRAZI9.exe", true},
      {"\x83\x7c.txt", true},   // ポ: its trail byte is '|'
      {"\x95\x5c.txt", true},   // 表: its trail byte is '\\'
      {"", false},
      {".", false},
      {"..", false},
      {"../../etc/passwd", false},
      {"a:b", false},
      {"what?.txt", false},
      {"a|b", false},
      {"tab\there", false},
      {"\"quoted\"", false},
  };
  for (const auto& [name, ok] : cases) EXPECT_EQ(upkit::IsWindowsFileName(name), ok) << name;
}

}  // namespace

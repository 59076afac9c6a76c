// The one case-folding rule for code page 932 names: trail bytes are never
// letters, double-byte letters have case, double spellings are one character.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "formats/name_fold.h"
#include "platform/sim/codepage.h"

namespace {

using formats::FoldName;
using formats::SameName;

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

// The simulated code page knows every character of code page 932 through its
// conversion tables; the rule here knows only the characters that fold. Both
// must split every one- and two-byte name into the same classes.
TEST(NameFold, AgreesWithTheCodePageTablesOnEveryCharacter) {
  std::map<std::string, std::string> byTables;  // table fold -> rule fold
  std::map<std::string, std::string> byRule;    // rule fold -> table fold
  auto check = [&](const std::string& name) {
    const std::string tables = platform::sim::FoldCaseAnsi(name);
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
    if (!formats::IsNameLeadByte(static_cast<unsigned char>(lead))) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      check(std::string{static_cast<char>(lead), static_cast<char>(trail)});
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace

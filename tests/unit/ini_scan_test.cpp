// The one profile scanner: it reads what the profile functions read, and
// also sees what they hide.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/ini_scan.h"
#include "formats/text_file.h"

namespace {

using formats::IniDocument;
using formats::IniIssue;
using formats::IniSyntax;
using formats::ScanIni;
using Kind = IniIssue::Kind;

// Every line here reads cleanly, so the check is on values, line numbers and an empty issue list.
// Line ends may be CRLF, LF alone or CR alone, and the last line needs none. Spaces and tabs
// around key names and values are dropped.
TEST(IniScan, ReadsValuesAsTheProfileFunctionsDo) {
  const IniDocument doc = ScanIni(
      "[General]\r\n"
      "Group=10\r\n"
      "\r\n"                         // blank lines inside a section
      "  KeyFile =  ZIRAZI9.exe \t\r\n"
      "Length27=6750544 \r\n"        // a number followed by a space
      "KeyPath=\r\n"
      "[group0]\n"                   // LF only, other letter case
      "Name=General\r"               // CR only
      "Install Path=Doc\r\n"
      "Quoted=\"a b\"");            // no line end at all
  EXPECT_EQ(doc.Value("General", "Group"), "10");
  // Section and key names match whatever their letter case. The value loses both its leading
  // spaces and its trailing space and tab.
  EXPECT_EQ(doc.Value("GENERAL", "keyfile"), "ZIRAZI9.exe");
  EXPECT_EQ(doc.Value("General", "Length27"), "6750544");
  // A key with nothing after '=' is present with an empty value, which differs from the absent key
  // checked below.
  EXPECT_EQ(doc.Value("General", "KeyPath"), "");
  EXPECT_EQ(doc.Value("Group0", "Name"), "General");
  EXPECT_EQ(doc.Value("Group0", "Install Path"), "Doc");
  // Quotes are not stripped; they stay part of the value.
  EXPECT_EQ(doc.Value("Group0", "Quoted"), "\"a b\"");
  EXPECT_EQ(doc.Value("General", "Versions"), std::nullopt);
  EXPECT_EQ(doc.Value("Group1", "Name"), std::nullopt);
  ASSERT_NE(doc.Find("general"), nullptr);
  EXPECT_EQ(doc.Find("general")->line, 1);
  EXPECT_EQ(doc.Find("Group0")->Find("Name")->line, 8);
  EXPECT_TRUE(doc.issues.empty());
}

TEST(IniScan, FirstOfTwoWinsAndBothAreReported) {
  const IniDocument doc = ScanIni(
      "[Group0]\n"        // 1
      "Files=2\n"         // 2
      "Path0=C:\\a\\x\n"  // 3
      "path0=C:\\a\\y\n"  // 4
      "[GROUP0]\n"        // 5
      "Files=9\n");       // 6
  // The earlier spelling of a key wins. All of the later [GROUP0] is ignored, so Files stays 2.
  EXPECT_EQ(doc.Value("Group0", "Path0"), "C:\\a\\x");
  EXPECT_EQ(doc.Value("Group0", "Files"), "2");
  // Exactly two issues come back, in line order. Files=9 inside the ignored section is not also
  // reported as a duplicate key.
  ASSERT_EQ(doc.issues.size(), 2u);
  EXPECT_EQ(doc.issues[0].kind, Kind::kDuplicateKey);
  EXPECT_EQ(doc.issues[0].line, 4);
  EXPECT_EQ(doc.issues[0].firstLine, 3);
  EXPECT_EQ(doc.issues[0].section, "Group0");
  // The issue keeps the later line's key spelling but the first section's spelling.
  EXPECT_EQ(doc.issues[0].key, "path0");
  EXPECT_EQ(doc.issues[0].text, "key path0 appears again in [Group0] (first on line 3)");
  EXPECT_EQ(doc.issues[1].kind, Kind::kDuplicateSection);
  EXPECT_EQ(doc.issues[1].line, 5);
  EXPECT_EQ(doc.issues[1].firstLine, 1);
  EXPECT_EQ(doc.issues[1].text, "section [GROUP0] appears again (first on line 1); only the first is read");
}

TEST(IniScan, ReportsLinesAReaderWouldGetWrong) {
  struct Case {
    const char* text;
    Kind kind;
    int line;
  };
  const Case cases[] = {
      {"Group=1\n[General]\n", Kind::kBeforeSections, 1},
      {"[General]\nGroup 1\n", Kind::kNoEquals, 2},
      {"[General]\n[Group0\nName=x\n", Kind::kUnclosedSection, 2},
      {"[General] Group=1\n", Kind::kTextAfterSection, 1},
      {"[General]\n=1\n", Kind::kEmptyKeyName, 2},
      {"[General]\n; a remark\n", Kind::kNoEquals, 2},  // the profile functions know no comments
  };
  // Each case must yield exactly one issue, with the given kind and line. The ASSERT ends the
  // whole test at the first case that yields a different count.
  for (const Case& c : cases) {
    const IniDocument doc = ScanIni(c.text);
    ASSERT_EQ(doc.issues.size(), 1u) << c.text;
    EXPECT_EQ(doc.issues[0].kind, c.kind) << c.text;
    EXPECT_EQ(doc.issues[0].line, c.line) << c.text;
  }
  // A key without '=' reads as absent.
  EXPECT_EQ(ScanIni("[General]\nGroup\n").Value("General", "Group"), std::nullopt);
}

TEST(IniScan, SplitsLinesAtEveryLineEnd) {
  auto texts = [](std::string_view text) {
    std::vector<std::string_view> out;
    for (const formats::TextLine& line : formats::SplitLines(text)) out.push_back(line.text);
    return out;
  };
  const std::vector<std::string_view> want = {"a", "b", "", "c", "d"};
  // LF then CR is two line ends, which gives the empty third line. CRLF is one, and a final line
  // end adds no empty line.
  EXPECT_EQ(texts("a\r\nb\n\rc\rd\r\n"), want);
  EXPECT_TRUE(texts("").empty());
  EXPECT_EQ(texts("x").size(), 1u);
  EXPECT_EQ(formats::SplitLines("a\r\n\r\nb").back().number, 3);
}

// machine.ini's syntax: comment lines, and a comment after a section's "]".
TEST(IniScan, CommentsWhereTheSyntaxHasThem) {
  // With ';' and '#' as comment characters, a comment after "]" no longer counts as text after the
  // section.
  const IniSyntax syntax{";#"};
  const IniDocument doc = ScanIni(
      "; the machine\n"
      "[OS] ; its release\n"
      "# a remark\n"
      "Major=6\n",
      syntax);
  EXPECT_TRUE(doc.issues.empty());
  EXPECT_EQ(doc.Value("OS", "Major"), "6");
  // Comment lines do not become keys.
  EXPECT_EQ(doc.Find("OS")->keys.size(), 1u);
}

// Lookups find the first of equal names also among many (each is an index
// lookup, not a walk over the sections or keys).
TEST(IniScan, FindsTheFirstOfManyNames) {
  // Builds 300 sections of 30 keys each, then adds a late section and key that repeat [Group7] and
  // Path3 in other letter case.
  std::string text;
  for (int s = 0; s < 300; ++s) {
    text += "[Group" + std::to_string(s) + "]\n";
    for (int k = 0; k < 30; ++k) text += "Path" + std::to_string(k) + "=s" + std::to_string(s) + "k" + std::to_string(k) + "\n";
  }
  text += "[group7]\npath3=late\n";
  const IniDocument doc = ScanIni(text);
  // The first occurrence wins, so the answer is "s7k3" and not "late".
  EXPECT_EQ(doc.Value("GROUP7", "PATH3"), "s7k3");
  EXPECT_EQ(doc.Value("Group299", "Path29"), "s299k29");
  // Only the repeated section is reported; its key path3 is not reported as a duplicate key.
  ASSERT_EQ(doc.issues.size(), 1u);
  EXPECT_EQ(doc.issues[0].kind, Kind::kDuplicateSection);
}

}  // namespace

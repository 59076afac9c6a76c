// The profile scanner of the package tools: it reads what the profile
// functions read, and also sees what they hide.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/upkit/ini_scan.h"

namespace {

using upkit::IniDocument;
using upkit::IniIssue;
using upkit::ScanIni;
using Kind = IniIssue::Kind;

// Line ends may be CRLF, LF, a lone CR, or missing at the end of the text. Section and key names
// match without regard to case. Values lose leading and trailing spaces and tabs but keep their
// quotes. An empty value reads as "", while a missing key or section reads as nullopt.
TEST(UpkitIniScan, ReadsValuesAsTheProfileFunctionsDo) {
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
  EXPECT_EQ(doc.Value("GENERAL", "keyfile"), "ZIRAZI9.exe");
  EXPECT_EQ(doc.Value("General", "Length27"), "6750544");
  EXPECT_EQ(doc.Value("General", "KeyPath"), "");
  EXPECT_EQ(doc.Value("Group0", "Name"), "General");
  EXPECT_EQ(doc.Value("Group0", "Install Path"), "Doc");
  EXPECT_EQ(doc.Value("Group0", "Quoted"), "\"a b\"");
  EXPECT_EQ(doc.Value("General", "Versions"), std::nullopt);
  EXPECT_EQ(doc.Value("Group1", "Name"), std::nullopt);
  ASSERT_NE(doc.Find("general"), nullptr);
  EXPECT_EQ(doc.Find("general")->line, 1);
  EXPECT_EQ(doc.Find("Group0")->Find("Name")->line, 8);
  // Blank lines and empty values raise no issue.
  EXPECT_TRUE(doc.issues.empty());
}

// Duplicates are matched without regard to case. The first occurrence supplies the value, and
// later ones only raise issues.
TEST(UpkitIniScan, FirstOfTwoWinsAndBothAreReported) {
  const IniDocument doc = ScanIni(
      "[Group0]\n"        // 1
      "Files=2\n"         // 2
      "Path0=C:\\a\\x\n"  // 3
      "path0=C:\\a\\y\n"  // 4
      "[GROUP0]\n"        // 5
      "Files=9\n");       // 6
  EXPECT_EQ(doc.Value("Group0", "Path0"), "C:\\a\\x");
  EXPECT_EQ(doc.Value("Group0", "Files"), "2");
  // Issues come in line order. Files=9 in the repeated section raises no duplicate-key issue of
  // its own, so exactly two are reported.
  ASSERT_EQ(doc.issues.size(), 2u);
  EXPECT_EQ(doc.issues[0].kind, Kind::kDuplicateKey);
  EXPECT_EQ(doc.issues[0].line, 4);
  EXPECT_EQ(doc.issues[0].firstLine, 3);
  EXPECT_EQ(doc.issues[0].section, "Group0");
  // The key is given as spelled on the repeated line, while the section name keeps the spelling of
  // its first occurrence.
  EXPECT_EQ(doc.issues[0].key, "path0");
  EXPECT_EQ(doc.issues[0].text, "key path0 appears again in [Group0] (first on line 3)");
  EXPECT_EQ(doc.issues[1].kind, Kind::kDuplicateSection);
  EXPECT_EQ(doc.issues[1].line, 5);
  EXPECT_EQ(doc.issues[1].firstLine, 1);
  EXPECT_EQ(doc.issues[1].text, "section [GROUP0] appears again (first on line 1); only the first is read");
}

TEST(UpkitIniScan, ReportsLinesAReaderWouldGetWrong) {
  struct Case {
    const char* text;
    Kind kind;
    int line;
  };
  const Case cases[] = {
      {"Group=1\n[General]\n", Kind::kBeforeSections, 1},
      {"[General]\nGroup 1\n", Kind::kNoEquals, 2},
      {"[General]\n[Group0\nName=x\n", Kind::kUnclosedSection, 2},
  };
  for (const Case& c : cases) {
    const IniDocument doc = ScanIni(c.text);
    // Each case yields exactly one issue, so in the third case Name=x after the unclosed header
    // adds none.
    ASSERT_EQ(doc.issues.size(), 1u) << c.text;
    EXPECT_EQ(doc.issues[0].kind, c.kind) << c.text;
    EXPECT_EQ(doc.issues[0].line, c.line) << c.text;
  }
  // A key without '=' reads as absent.
  EXPECT_EQ(ScanIni("[General]\nGroup\n").Value("General", "Group"), std::nullopt);
}

TEST(UpkitIniScan, SplitsLinesAtEveryLineEnd) {
  const std::vector<std::string_view> want = {"a", "b", "", "c", "d"};
  // LF followed by CR counts as two line ends and yields the empty line, while CRLF counts as one.
  // A final line end adds no empty line.
  EXPECT_EQ(upkit::SplitLines("a\r\nb\n\rc\rd\r\n"), want);
  // Empty text has no lines, but text without any line end is one line.
  EXPECT_TRUE(upkit::SplitLines("").empty());
  EXPECT_EQ(upkit::SplitLines("x").size(), 1u);
}

}  // namespace

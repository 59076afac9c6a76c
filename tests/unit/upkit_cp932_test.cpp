// Code page 932 texts as the package tools show and check them: file names
// in list paths, and list texts in messages.
#include <gtest/gtest.h>

#include <string>

#include "tools/upkit/cp932.h"

namespace {

using upkit::Cp932FileName;
using upkit::Cp932ToUtf8;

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

}  // namespace

// The Windows rule for one level of a path, as upkit checks list paths with
// it and machine folders check host names with it.
#include "formats/file_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WindowsFileName, NamesWindowsCanAndCannotUse) {
  struct Case {
    std::string name;
    const char* problem;  // "" when Windows can use the name
  };
  const Case cases[] = {
      {"ZIRAZI9.exe", ""},
      {"\x83\x7c.txt", ""},  // ポ: its trail byte is '|'
      {"\x95\x5c.txt", ""},  // 表: its trail byte is '\'
      {"\x95\x5c", ""},      // and at the very end
      {"del\x7F", ""},       // 0x7F is no control character to Windows
      {"...x", ""},
      {"CONSOLE.txt", ""},   // a device name only as the whole base name
      {"COM0", ""},
      {"", "an empty name"},
      {".", "a dot name, which stands for a folder itself"},
      {"..", "a dot name, which stands for a folder itself"},
      {"../../etc/passwd", "it holds the character '/'"},
      {"a:b", "it holds the character ':'"},
      {"what?.txt", "it holds the character '?'"},
      {"a|b", "it holds the character '|'"},
      {"\"quoted\"", "it holds the character '\"'"},
      {"tab\there", "it holds a control character"},
      {std::string("nul\0x", 5), "it holds a control character"},
      {"x.", "it ends in a dot or a space"},  // Windows would write "x"
      {"x ", "it ends in a dot or a space"},
      {"x. .", "it ends in a dot or a space"},
      {"\x83\x41.", "it ends in a dot or a space"},
      {"CON", "it is a device name"},
      {"nul.txt", "it is a device name"},
      {"Aux .dll", "it is a device name"},
      {"lpt9", "it is a device name"},
      {"COM1.log.txt", "it is a device name"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formats::WindowsNameProblem(c.name), c.problem) << c.name;
    EXPECT_EQ(formats::IsWindowsFileName(c.name), *c.problem == '\0') << c.name;
  }
}

}  // namespace

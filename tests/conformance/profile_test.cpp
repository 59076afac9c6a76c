// The system's profile functions answer the table of questions the same way
// on both backends, and ProfileReader passes their answers on.
#include <cstring>
#include <string>
#include <vector>

#include "package/profile_reader.h"
#include "platform/profile.h"
#include "tests/conformance/profile_cases.h"
#include "tests/conformance/support.h"

namespace {

using conformance::PlatformTest;
using profile_cases::kProfileCases;
using profile_cases::kUntouched;

class ProfileTest : public PlatformTest {};

// For each row of the shared table, the case's file is written under its own name and read with
// GetPrivateProfileStringA into a buffer filled with kUntouched; the count, the expected bytes and
// the untouched state of the rest up to the size are checked, then GetPrivateProfileIntA wherever
// the row names a key.
TEST_F(ProfileTest, AnswersTheTable) {
  const std::string dir = Scratch();
  int index = 0;
  for (const auto& c : kProfileCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "case" + std::to_string(index++) + ".ini";
    ASSERT_TRUE(WriteFileBytes(path, std::vector<std::uint8_t>(c.file.begin(), c.file.end())));
    // Sixteen spare bytes past the size let the check below reach index size itself, the first
    // byte the call may not write.
    std::vector<char> buffer(c.size + 16, kUntouched);
    const platform::Dword count = platform::GetPrivateProfileStringA(
        c.section, c.key, c.defaultValue, buffer.data(), c.size, path.c_str());
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(std::string_view(buffer.data(), c.buffer.size()), c.buffer);
    for (std::size_t i = c.buffer.size(); i <= c.size; ++i)
      ASSERT_EQ(buffer[i], kUntouched) << "byte " << i << " was written";
    if (c.key)
      EXPECT_EQ(platform::GetPrivateProfileIntA(c.section, c.key, c.intDefault, path.c_str()),
                c.intResult);
  }
}

// Section and key names match regardless of case, and a trailing space after the number does not
// stop the parse. 4106621440 is beyond the range of int, so the cast to uint32 checks that its
// bits come back intact.
TEST_F(ProfileTest, ReaderGivesTheListValues) {
  const std::string path = Scratch() + "uplist.ini";
  const std::string list =
      "[general]\r\nGroup=10\r\n\r\nVersions=29\r\nLength27=6750544 \r\n"
      "[Group0]\r\nPathTimeL1=4106621440\r\nPath0=C:\\build\\" + std::string(300, 'x') + "\r\n";
  ASSERT_TRUE(WriteFileBytes(path, std::vector<std::uint8_t>(list.begin(), list.end())));
  package::ProfileReader reader(path.c_str());
  EXPECT_EQ(reader.GetInt("General", "Group", 0), 10);
  EXPECT_EQ(reader.GetInt("GENERAL", "length27", 0), 6750544);
  EXPECT_EQ(static_cast<std::uint32_t>(reader.GetInt("Group0", "PathTimeL1", 0)), 4106621440u);
  EXPECT_EQ(reader.GetInt("Group0", "Files", -3), -3);
  EXPECT_EQ(reader.GetInt(nullptr, "Group", 7), 7);
  EXPECT_EQ(reader.GetInt("General", nullptr, 7), 7);
  char text[260];
  // The stored path is 9 + 300 = 309 characters; a 260-byte buffer takes 259 of them plus the
  // zero, and 259 is returned.
  EXPECT_EQ(reader.GetString("Group0", "Path0", text, sizeof text), 259);
  EXPECT_EQ(std::strlen(text), 259u);
  EXPECT_EQ(std::string(text, 9), "C:\\build\\");
  // Filling with q shows which of the calls below write into the buffer: a missing key writes an
  // empty string, and null arguments write nothing.
  std::memset(text, 'q', sizeof text);
  EXPECT_EQ(reader.GetString("Group0", "Missing", text, sizeof text), 0);
  EXPECT_EQ(text[0], '\0');
  std::memset(text, 'q', sizeof text);
  EXPECT_EQ(reader.GetString(nullptr, "Path0", text, sizeof text), 0);
  EXPECT_EQ(reader.GetString("Group0", nullptr, text, sizeof text), 0);
  EXPECT_EQ(text[0], 'q') << "null arguments write nothing";
  EXPECT_EQ(reader.GetString("Group0", "Path0", nullptr, 10), 0);
}

// The system's count for a value cut inside a double-byte character covers a
// byte it did not write (see the table); the reader must not hand that byte on.
TEST_F(ProfileTest, ReaderLeavesNoStaleByteAfterACutDoubleByteValue) {
  const std::string path = Scratch() + "cut.ini";
  const std::string list = "[S]\r\nk=\x93\xfa\x96{\x8c\xea\r\nn=a\x93\xfa\r\n";  // 日本語, a日
  ASSERT_TRUE(WriteFileBytes(path, std::vector<std::uint8_t>(list.begin(), list.end())));
  package::ProfileReader reader(path.c_str());
  struct Case {
    const char* key;
    int size;
    std::string text;
  };
  // Sizes count the zero. A size that would cut a double-byte character keeps whole characters
  // only, and the length of the kept text is returned rather than the system's count.
  const Case cases[] = {
      {"k", 4, "\x93\xfa"},           // cut inside the second character
      {"k", 6, "\x93\xfa\x96{"},      // cut inside the third
      {"k", 5, "\x93\xfa\x96{"},      // cut at a boundary
      {"k", 7, "\x93\xfa\x96{\x8c\xea"},
      {"n", 3, "a"},
      {"k", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " in " + std::to_string(c.size));
    // Four q bytes past the size reveal any write beyond it.
    std::vector<char> buffer(c.size + 4, 'q');
    const int n = reader.GetString("S", c.key, buffer.data(), c.size);
    EXPECT_EQ(n, static_cast<int>(c.text.size()));
    EXPECT_EQ(std::string(buffer.data(), c.text.size()), c.text);
    // Every byte from the end of the text up to the size must be zero, so no byte of a cut
    // character is left behind.
    for (int i = static_cast<int>(c.text.size()); i < c.size; ++i)
      EXPECT_EQ(buffer[i], '\0') << "byte " << i;
    EXPECT_EQ(buffer[c.size], 'q') << "nothing past the size";
  }
}

// With a path of more than 300 characters, GetInt gives the default, and GetString empties the
// buffer and returns 0.
TEST_F(ProfileTest, ReaderWithAnOverlongPathReadsNothing) {
  const std::string longPath = Scratch() + std::string(300, 'p') + ".ini";
  package::ProfileReader reader(longPath.c_str());
  EXPECT_EQ(reader.GetInt("General", "Group", 5), 5);
  char text[16] = "unchanged";
  EXPECT_EQ(reader.GetString("General", "KeyFile", text, sizeof text), 0);
  EXPECT_STREQ(text, "");
}

}  // namespace

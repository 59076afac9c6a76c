/*
 * Checks the simulated profile reader against a shared table of observed cases. Every row goes
 * through ProfileGetString, where both the returned count and the whole buffer are compared, and
 * rows that have a key also go through ProfileGetInt. The buffer is prefilled with kUntouched one
 * byte past the stated size, so a write beyond that size shows up as a mismatch. Separate tests
 * cover calls the table cannot hold: null buffers, null names and a value longer than the buffer.
 */
#include "platform/sim/profile_file.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "tests/conformance/profile_cases.h"

namespace platform::sim {
namespace {

using profile_cases::kProfileCases;
using profile_cases::kUntouched;
using profile_cases::ProfileCase;

class ProfileStringCaseTest : public ::testing::TestWithParam<ProfileCase> {};
class ProfileIntCaseTest : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileStringCaseTest, MatchesWine) {
  const ProfileCase& c = GetParam();
  // One spare byte past size shows whether anything was written beyond it.
  std::vector<char> buffer(c.size + 1, kUntouched);
  const uint32_t count = ProfileGetString(c.file, c.section, c.key, c.defaultValue, buffer.data(), c.size);
  EXPECT_EQ(count, c.count);
  std::string expected(c.buffer);
  // Pads the expected text with kUntouched up to size plus one, so every byte the case does not
  // list must still hold kUntouched after the call.
  expected.resize(c.size + 1, kUntouched);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), expected);
}

TEST_P(ProfileIntCaseTest, MatchesWine) {
  const ProfileCase& c = GetParam();
  EXPECT_EQ(ProfileGetInt(c.file, c.section, c.key, c.intDefault), c.intResult);
}

// Turns each character that is not a letter or digit into '_' and appends the row index, so rows
// sharing a name stay distinct: a row named "a.b" at index 4 becomes "a_b_4". The unsigned char
// cast keeps isalnum defined for bytes above 127.
std::string CaseName(const ::testing::TestParamInfo<ProfileCase>& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p) {
    name.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
  }
  return name + "_" + std::to_string(info.index);
}

// GetPrivateProfileInt has no key listing, so its rows are those with a key.
std::vector<ProfileCase> CasesWithKey() {
  std::vector<ProfileCase> cases;
  for (const ProfileCase& c : kProfileCases) {
    if (c.key) cases.push_back(c);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(WineObserved, ProfileStringCaseTest, ::testing::ValuesIn(kProfileCases), CaseName);
INSTANTIATE_TEST_SUITE_P(WineObserved, ProfileIntCaseTest, ::testing::ValuesIn(CasesWithKey()), CaseName);

// Calls the table cannot express: null buffers and null names.
TEST(ProfileGetStringTest, SizeZeroWithNullBufferWritesNothing) {
  EXPECT_EQ(ProfileGetString("[S]\r\nk=v\r\n", "S", "k", "d", nullptr, 0), 0u);
}

TEST(ProfileGetStringTest, NullSectionGivesEmptyString) {
  char buffer[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  // A null section returns 0 and writes only the terminating zero: the default is not copied, and
  // buffer[1] keeps its 'x'.
  EXPECT_EQ(ProfileGetString("[S]\r\nk=v\r\n", nullptr, "k", "dflt", buffer, sizeof buffer), 0u);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[1], 'x');
}

TEST(ProfileGetIntTest, NullNamesGiveDefault) {
  EXPECT_EQ(ProfileGetInt("[S]\r\nk=5\r\n", nullptr, "k", 9), 9u);
  // The default -2 comes back as the unsigned 0xFFFFFFFE.
  EXPECT_EQ(ProfileGetInt("[S]\r\nk=5\r\n", "S", nullptr, -2), 0xFFFFFFFEu);
}

TEST(ProfileGetStringTest, LongValueIsCutToBuffer) {
  const std::string file = "[S]\r\nk=" + std::string(5000, 'v') + "\r\n";
  std::vector<char> buffer(101, kUntouched);
  // A 5000-character value in a 100-byte buffer keeps 99 characters and the terminator, returns
  // 99, and leaves the spare byte at index 100 alone.
  EXPECT_EQ(ProfileGetString(file, "S", "k", "", buffer.data(), 100), 99u);
  EXPECT_EQ(std::string(buffer.data()), std::string(99, 'v'));
  EXPECT_EQ(buffer[100], kUntouched);
}

}  // namespace
}  // namespace platform::sim

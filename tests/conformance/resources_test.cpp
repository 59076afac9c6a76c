// The program's own resources: the embedded package read out byte for byte,
// strings in the ANSI code page, icons and dialog templates. The program
// module is the test executable on Win32 (it links the updater's resources)
// and the built updater in the simulation.
#include <algorithm>
#include <cstring>
#include <string>

#include "package/payload_resources.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "tests/conformance/support.h"

namespace {

using conformance::PlatformTest;

// A null module name gives the handle of the program module itself, so every lookup in this file
// searches the resources that this process carries.
platform::ModuleHandle Self() { return platform::GetModuleHandleA(nullptr); }

// Reads the reference copy of a packaged file from the host's package folder. ReadHostFile returns
// an empty vector when the file cannot be opened, which is why the callers assert that the copy is
// not empty.
std::vector<std::uint8_t> PackageFile(const char* name) {
  return conformance::ReadHostFile(conformance::PackageDir() + "/" + name);
}

class ResourceTest : public PlatformTest {};

// LoadResourceText must hand back the resource unchanged, with its Shift JIS bytes left alone, so
// the check compares raw bytes rather than decoded strings.
TEST_F(ResourceTest, HistoryTextIsTheWholeShiftJisResource) {
  const auto expected = PackageFile("MSG.TXT");
  // Guards against a vacuous pass: if the reference were empty, an empty loaded text would also
  // match it.
  ASSERT_FALSE(expected.empty());
  std::string text;
  ASSERT_TRUE(package::LoadResourceText(text, Self(), "msg.txt", "FILES"));
  EXPECT_EQ(std::vector<std::uint8_t>(text.begin(), text.end()), expected);
}

// The text loader keeps only the bytes before the first zero byte of 0001.bin, so the expected
// text is the payload range from its start up to that zero.
TEST_F(ResourceTest, TextStopsAtTheFirstZeroByte) {
  const auto payload = PackageFile("0001.BIN");
  ASSERT_GT(payload.size(), 14u);
  const auto zero = std::find(payload.begin(), payload.end(), 0);
  // These two checks make sure a zero byte exists and is not the first byte, so the cut is both
  // observable and non-empty.
  ASSERT_NE(zero, payload.end());
  ASSERT_NE(zero, payload.begin());
  std::string text;
  ASSERT_TRUE(package::LoadResourceText(text, Self(), "0001.bin", "FILES"));
  EXPECT_EQ(std::vector<std::uint8_t>(text.begin(), text.end()),
            std::vector<std::uint8_t>(payload.begin(), zero));
}

// Every refused call must leave the output string untouched. The final check on "unchanged" proves
// this for all five refusals: an unknown name, an unknown type, and a null module, name or type.
TEST_F(ResourceTest, TextRefusesMissingResourcesAndNullArguments) {
  std::string text = "unchanged";
  EXPECT_FALSE(package::LoadResourceText(text, Self(), "absent.txt", "FILES"));
  EXPECT_FALSE(package::LoadResourceText(text, Self(), "msg.txt", "NOSUCHTYPE"));
  EXPECT_FALSE(package::LoadResourceText(text, nullptr, "msg.txt", "FILES"));
  EXPECT_FALSE(package::LoadResourceText(text, Self(), nullptr, "FILES"));
  EXPECT_FALSE(package::LoadResourceText(text, Self(), "msg.txt", nullptr));
  EXPECT_EQ(text, "unchanged");
}

TEST_F(ResourceTest, PayloadNamesMatchWithoutRegardToCase) {
  const std::string dir = Scratch();
  const auto expected = PackageFile("0001.BIN");
  ASSERT_FALSE(expected.empty());
  // The name is tried in four casings and the type in lower case, while the other tests use
  // "FILES"; each casing must extract the same bytes.
  for (const char* name : {"0001.bin", "0001.BIN", "0001.Bin", "0001.bIN"}) {
    // Each casing writes to its own file, so a failed extraction cannot pass by reading a file
    // that an earlier casing wrote.
    const std::string out = dir + name + std::string(".out");
    Track(out);
    ASSERT_TRUE(package::ExtractResourceToFile(out.c_str(), Self(), name, "files")) << name;
    EXPECT_EQ(ReadFileBytes(out), expected) << name;
  }
}

TEST_F(ResourceTest, ExtractionTruncatesAnExistingFile) {
  const std::string path = Scratch() + "list.ini";
  // The target is first filled with 100000 'x' bytes. If extraction kept the old length, the bytes
  // past the resource's end would remain and the comparison would fail.
  ASSERT_TRUE(WriteFileBytes(path, std::vector<std::uint8_t>(100000, 'x')));
  ASSERT_TRUE(package::ExtractResourceToFile(path.c_str(), Self(), "UPLIST.INI", "FILES"));
  EXPECT_EQ(ReadFileBytes(path), PackageFile("UPLIST.INI"));
}

// Four failure cases follow: a null path, a missing resource, a target folder that does not exist,
// and a read-only target.
TEST_F(ResourceTest, ExtractionFailures) {
  const std::string dir = Scratch();
  const std::string out = dir + "x.bin";
  Track(out);
  EXPECT_FALSE(package::ExtractResourceToFile(nullptr, Self(), "0000.bin", "FILES"));
  EXPECT_FALSE(package::ExtractResourceToFile(out.c_str(), Self(), "9999.bin", "FILES"));
  // A missing resource must be detected before the output file is created, so no empty file is
  // left behind.
  EXPECT_EQ(platform::GetFileAttributesA(out.c_str()), platform::kInvalidFileAttributes)
      << "no file is made for a missing resource";
  // The target sits under a folder that was never made, so the extraction must fail.
  const std::string noFolder = dir + "missing\\x.bin";
  EXPECT_FALSE(package::ExtractResourceToFile(noFolder.c_str(), Self(), "0000.bin", "FILES"));
  // A read-only target cannot be replaced.
  const std::string locked = dir + "ro.bin";
  ASSERT_TRUE(WriteFileBytes(locked, {1, 2, 3}));
  ASSERT_TRUE(platform::SetFileAttributesA(locked.c_str(), platform::kAttrReadOnly));
  // The read-only attribute must make the extraction fail and leave the old three bytes in place.
  EXPECT_FALSE(package::ExtractResourceToFile(locked.c_str(), Self(), "0000.bin", "FILES"));
  platform::SetFileAttributesA(locked.c_str(), platform::kAttrNormal);
  EXPECT_EQ(ReadFileBytes(locked), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST_F(ResourceTest, StringsArriveInShiftJis) {
  char buffer[256];
  const char title[] =
      "Nv's Varirida 10.32 \x83\x41\x83\x62\x83\x76\x83\x66\x81\x5b\x83\x5e";
  // LoadStringA returns the number of bytes copied, not counting the terminator. The title holds
  // Shift JIS bytes that must arrive unconverted.
  ASSERT_EQ(platform::LoadStringA(Self(), 103, buffer, sizeof buffer),
            static_cast<int>(std::strlen(title)));
  EXPECT_STREQ(buffer, title);
  // Cut to size - 1 and terminated.
  ASSERT_EQ(platform::LoadStringA(Self(), 103, buffer, 6), 5);
  EXPECT_STREQ(buffer, "Nv's ");
  ASSERT_GT(platform::LoadStringA(Self(), 200, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "10.32.000");
  ASSERT_GT(platform::LoadStringA(Self(), 109, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "\x83\x41\x83\x62\x83\x76\x83\x66\x81\x5b\x83\x67\x92\x86       %s");
  // String 4000 does not exist, and LoadStringA reports that with 0.
  EXPECT_EQ(platform::LoadStringA(Self(), 4000, buffer, sizeof buffer), 0);
}

// Icon 128 exists and icon 129 does not. Dialogs 102 and 375 are found by integer ID, and 102 also
// by its "#102" string form, which names the same numeric ID.
TEST_F(ResourceTest, IconAndDialogTemplatesExist) {
  EXPECT_NE(platform::LoadIconA(Self(), platform::MakeIntResource(128)), nullptr);
  EXPECT_EQ(platform::LoadIconA(Self(), platform::MakeIntResource(129)), nullptr);
  EXPECT_NE(platform::FindResourceA(Self(), platform::MakeIntResource(102),
                                    platform::MakeIntResource(platform::rt::kDialog)),
            nullptr);
  EXPECT_NE(platform::FindResourceA(Self(), platform::MakeIntResource(375),
                                    platform::MakeIntResource(platform::rt::kDialog)),
            nullptr);
  EXPECT_NE(platform::FindResourceA(Self(), "#102", platform::MakeIntResource(platform::rt::kDialog)),
            nullptr);
}

// The last error distinguishes the two causes: an unknown type with a known name gives
// type-not-found, while a known type with an unknown name gives name-not-found.
TEST_F(ResourceTest, MissingResourceErrorsNameTheCause) {
  EXPECT_EQ(platform::FindResourceA(Self(), "MSG.TXT", "NOSUCHTYPE"), nullptr);
  EXPECT_EQ(platform::GetLastError(), platform::err::kResourceTypeNotFound);
  EXPECT_EQ(platform::FindResourceA(Self(), "NOSUCH.TXT", "FILES"), nullptr);
  EXPECT_EQ(platform::GetLastError(), platform::err::kResourceNameNotFound);
}

}  // namespace

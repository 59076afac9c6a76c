// Real images nobody here built: every PE file of the installed Wine, 32- and
// 64-bit, must parse, and so must each of their version resources, dialog
// templates and string tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/dialog_template.h"
#include "formats/pe_image.h"
#include "formats/pe_text.h"
#include "formats/string_table.h"
#include "formats/version_info.h"

namespace {

namespace fs = std::filesystem;
using formats::pe::PeImage;

// Reads the whole file as bytes. A file that cannot be opened yields an empty vector, which the MZ
// check below then skips.
std::vector<uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One test parameter: a Wine module folder and the COFF machine value (0x014C for i386, 0x8664 for
// x86-64) that every image in it must report.
struct Folder {
  const char* path;
  uint16_t machine;
};

class WineImages : public testing::TestWithParam<Folder> {};

TEST_P(WineImages, AllParseWithTheirResources) {
  const Folder folder = GetParam();
  std::error_code ec;
  // A missing folder skips rather than fails, so a host with only one architecture installed still
  // passes the other instance.
  if (!fs::is_directory(folder.path, ec)) GTEST_SKIP() << folder.path << " is absent (Wine not installed for this architecture)";

  size_t files = 0, versions = 0, dialogs = 0, stringBlocks = 0;
  for (const auto& entry : fs::directory_iterator(folder.path)) {
    if (!entry.is_regular_file()) continue;
    std::vector<uint8_t> bytes = ReadAll(entry.path());
    // Only files that begin with the DOS "MZ" signature count as images. Other files in the folder
    // are neither parsed nor counted.
    if (bytes.size() < 2 || bytes[0] != 'M' || bytes[1] != 'Z') continue;
    ++files;
    const std::string name = entry.path().filename().string();
    formats::pe::PeError error = formats::pe::PeError::kNone;
    auto image = PeImage::Parse(bytes, &error);
    // This is an ASSERT because image is dereferenced below. The first image that fails to parse
    // ends the walk for this whole folder.
    ASSERT_TRUE(image) << name << ": " << formats::pe::PeErrorText(error);
    EXPECT_EQ(image->machine(), folder.machine) << name;

    for (const auto& r : image->resources()) {
      // Resources with a named type are skipped. Version resources, dialogs and string tables are
      // recognised by numeric type id only.
      if (!r.type.isId()) continue;
      if (r.type.id() == formats::pe::kRtVersion) {
        ++versions;
        formats::pe::VersionError ve = formats::pe::VersionError::kNone;
        auto info = formats::pe::VersionInfo::Parse(r.data, &ve);
        ASSERT_TRUE(info) << name << ": " << formats::pe::VersionErrorText(ve);
        ASSERT_TRUE(info->fixed()) << name;
        // Every version resource needs fixed file info and at least one translation before any
        // string is looked up.
        ASSERT_FALSE(info->translations().empty()) << name;
        // Wine stamps every module with a product version string.
        bool found = false;
        // One translation with a non-empty ProductVersion is enough. The value being absent or
        // empty under every translation fails the check.
        for (const auto& t : info->translations()) {
          auto text = info->StringValue(t, u"ProductVersion");
          if (text && !text->empty()) found = true;
        }
        EXPECT_TRUE(found) << name << ": no ProductVersion under any translation";
      } else if (r.type.id() == formats::pe::kRtDialog) {
        ++dialogs;
        formats::pe::DialogError de = formats::pe::DialogError::kNone;
        EXPECT_TRUE(formats::pe::ParseDialogTemplate(r.data, &de))
            << name << " dialog " << r.name.id() << ": " << formats::pe::DialogErrorText(de);
      } else if (r.type.id() == formats::pe::kRtString) {
        // String blocks are only counted here. Their contents are parsed image-wide by ListStrings
        // after the resource loop.
        ++stringBlocks;
      }
    }
    formats::pe::StringTableError se = formats::pe::StringTableError::kNone;
    // This runs for every image, including images without any string table, and each must list
    // without error.
    EXPECT_TRUE(formats::pe::ListStrings(*image, &se)) << name << ": " << formats::pe::StringTableErrorText(se);
  }
  // The folder exists, so Wine put its modules there; an empty walk means the
  // test looked in the wrong place.
  EXPECT_GT(files, 100u);
  // These are lower bounds on totals across the whole folder, so one unusual module cannot fail
  // them. Only a walk that finds too few of each does.
  EXPECT_GT(versions, 100u);
  EXPECT_GT(dialogs, 10u);
  EXPECT_GT(stringBlocks, 10u);
  // Records the image count as a property in the test's report output.
  RecordProperty("files", static_cast<int>(files));
}

// Two instances. The name generator makes their names end in /i386 and /x86_64.
INSTANTIATE_TEST_SUITE_P(Installed, WineImages,
                         testing::Values(Folder{"/usr/lib/i386-linux-gnu/wine/i386-windows", 0x014C},
                                         Folder{"/usr/lib/x86_64-linux-gnu/wine/x86_64-windows", 0x8664}),
                         [](const testing::TestParamInfo<Folder>& info) {
                           // Any machine value other than 0x014C is named x86_64, which covers the
                           // only other value listed.
                           return info.param.machine == 0x014C ? std::string("i386") : std::string("x86_64");
                         });

}  // namespace

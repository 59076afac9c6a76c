// The one model of an update list: the sample list loads to its shape, the
// limits refuse lists no one ships, the target path table resolves every
// "Install Path" kind, and version texts read as the updater compares them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "package/path_text.h"
#include "package/profile_reader.h"
#include "package/target_path.h"
#include "package/update_list.h"
#include "package/version_number.h"
#include "platform/sim/profile_file.h"
#include "tests/support/host_process.h"

namespace {

using package::InstallPathKind;
using package::TargetFolders;

// A list's keys as the profile functions answer them for its bytes.
class BytesKeys : public package::ListKeys {
 public:
  explicit BytesKeys(std::string bytes) : doc_(bytes) {}
  int GetInt(const char* section, const char* key, int defaultValue) const override {
    return static_cast<int>(doc_.GetInt(section, key, defaultValue));
  }
  int GetString(const char* section, const char* key, char* out, int size) const override {
    return package::ReadProfileText(out, size,
                                    [&](char* b, std::uint32_t n) { return doc_.GetString(section, key, "", b, n); });
  }

 private:
  platform::sim::ProfileDocument doc_;
};

TargetFolders SampleFolders() {
  TargetFolders f;
  f.installFolder = "C:\\Program Files (x86)\\Nv\\Varirida\\";
  f.systemFolder = "C:\\Windows\\system32";
  f.commonFolder = "C:\\Common\\QLXCommon\\";
  f.commonGenerationFolder = "C:\\Common\\QLXCommon\\\\TARN9\\";
  f.sharedLibFolder = "C:\\Common\\SharedLib\\";
  f.ntPlatform = true;
  f.sixtyFourBit = true;
  return f;
}

std::string SampleListText() {
  return testsupport::ReadText(std::string(UPD_SOURCE_DIR) + "/samples/package-10.32/uplist.ini");
}

// The value ReadUpdateList returns is the total of the per-group file counts:
// 32+1+1+1+1+1+10+4+1+1 = 53, the same numbers checked in the loop below.
TEST(UpdateList, SampleListLoadsToItsShapeTwiceTheSame) {
  const BytesKeys keys(SampleListText());
  package::UpdateList list;
  ASSERT_EQ(package::ReadUpdateList(keys, SampleFolders(), &list), 53);
  EXPECT_EQ(list.groupCount, 10);
  EXPECT_EQ(list.releaseCount, 29);
  EXPECT_EQ(list.keyFile, "ZIRAZI9.exe");
  // There are 29 releases, so back() is index 28. The version is kept as the text of the list, not
  // as a number.
  EXPECT_EQ(list.releases.back().version, "10,3,2,0");
  EXPECT_EQ(list.releases.back().keyFileSize, 6735784);
  EXPECT_EQ(list.releases[27].keyFileSize, 6750544) << "\"Length27=6750544 \" with its trailing blank";
  const std::vector<int> files = {32, 1, 1, 1, 1, 1, 10, 4, 1, 1};
  for (int g = 0; g < 10; ++g) {
    EXPECT_EQ(list.groups[g].fileCount, files[g]) << g;
    EXPECT_EQ(list.groups[g].keyNo, 999) << g;
  }
  // Group 4's Install Path resolves under systemFolder plus "drivers\", because SampleFolders sets
  // ntPlatform.
  EXPECT_EQ(list.groups[4].installPath, "C:\\Windows\\system32\\drivers\\");
  EXPECT_EQ(list.groups[4].redirectionOff, 1);
  EXPECT_EQ(list.groups[6].exist, 1);
  EXPECT_EQ(list.groups[0].files[0].targetPath, "C:\\Program Files (x86)\\Nv\\Varirida\\ZIRAZI9.exe");
  EXPECT_EQ(list.groups[1].files[0].targetPath, "C:\\Common\\QLXCommon\\tnsvcgen.exe");
  // 4106621440 is above 2147483647, the largest int, so this value must not pass through the
  // int-returning GetInt.
  EXPECT_EQ(list.groups[0].files[1].fileTime.low, 4106621440u) << "the full unsigned range";

  package::UpdateList again = list;
  ASSERT_EQ(package::ReadUpdateList(keys, SampleFolders(), &again), 53);
  ASSERT_EQ(again.groups.size(), list.groups.size());
  ASSERT_EQ(again.releases.size(), list.releases.size());
  for (std::size_t g = 0; g < list.groups.size(); ++g) {
    ASSERT_EQ(again.groups[g].files.size(), list.groups[g].files.size());
    for (std::size_t j = 0; j < list.groups[g].files.size(); ++j) {
      EXPECT_EQ(again.groups[g].files[j].targetPath, list.groups[g].files[j].targetPath);
      EXPECT_EQ(again.groups[g].files[j].fileTime, list.groups[g].files[j].fileTime);
    }
  }
}

TEST(UpdateList, ListsBeyondTheLimitsAreRefusedWithoutLongWalks) {
  struct Case {
    const char* what;
    std::string list;
    int result;
    bool releasesRefused;
    bool groupsRefused;
    std::vector<int> withoutFiles;
  };
  // In the result column, "files past the total" returns 10000: group 0 takes 6000, group 1's 6000
  // would make 12000 and is dropped (listed in withoutFiles), then group 2's 4000 makes 10000. The
  // "groups without files" case shows that groups lacking a Files key count 0 but are not reported
  // as refused.
  const Case cases[] = {
      {"no Group key", "[General]\r\nVersions=1\r\nVersion0=1,0,0,0\r\n", 0, false, false, {}},
      {"Group=0", "[General]\r\nGroup=0\r\n", 0, false, false, {}},
      {"Group above 2^31", "[General]\r\nGroup=4294967295\r\n", 0, false, false, {}},
      {"a thousand and one groups", "[General]\r\nGroup=1001\r\n", 0, false, true, {}},
      {"releases beyond the limit", "[General]\r\nGroup=1\r\nVersions=1001\r\n[Group0]\r\nFiles=1\r\n", 1, true,
       false, {}},
      {"files past the total",
       "[General]\r\nGroup=3\r\n[Group0]\r\nFiles=6000\r\n[Group1]\r\nFiles=6000\r\n[Group2]\r\nFiles=4000\r\n",
       10000, false, false, {1}},
      {"a huge file count", "[General]\r\nGroup=1\r\n[Group0]\r\nFiles=99999999\r\n", 0, false, false, {0}},
      {"groups without files", "[General]\r\nGroup=2\r\n[Group0]\r\nName=x\r\n", 0, false, false, {}},
  };
  for (const Case& c : cases) {
    package::UpdateList list;
    package::ListLimitNotes notes;
    // This call uses the four-argument form, which also fills notes; the other tests leave notes
    // out.
    EXPECT_EQ(package::ReadUpdateList(BytesKeys(c.list), SampleFolders(), &list, &notes), c.result) << c.what;
    EXPECT_EQ(notes.releasesRefused, c.releasesRefused) << c.what;
    EXPECT_EQ(notes.groupsRefused, c.groupsRefused) << c.what;
    EXPECT_EQ(notes.groupsWithoutFiles, c.withoutFiles) << c.what;
    // The bound holds in every case, including Versions=1001, where the releases are refused but
    // the list still reads its group.
    EXPECT_LE(list.releases.size(), static_cast<std::size_t>(package::kMostReleases)) << c.what;
  }
}

// The section and key names here are lower case ([group0], files=3) and still load. Path2 is
// absent, yet the declared count of 3 holds.
TEST(UpdateList, EntriesWithoutANameStillCount) {
  const std::string text =
      "[General]\r\nGroup=1\r\n[group0]\r\nfiles=3\r\nInstall Path=Doc\r\n"
      "Path0=C:\\b\\a.txt\r\nPath1=b.txt\r\n";
  package::UpdateList list;
  // The result counts the declared entries, not only the ones that got a target path.
  ASSERT_EQ(package::ReadUpdateList(BytesKeys(text), SampleFolders(), &list), 3);
  // The build folder "C:\b\" is dropped. Only the file name "a.txt" goes under installFolder plus
  // "Doc\".
  EXPECT_EQ(list.groups[0].files[0].targetPath, "C:\\Program Files (x86)\\Nv\\Varirida\\Doc\\a.txt");
  EXPECT_EQ(list.groups[0].files[1].targetPath, "") << "no \\ in the build path";
  EXPECT_EQ(list.groups[0].files[2].targetPath, "") << "no build path at all";
}

TEST(TargetPath, EveryInstallPathKind) {
  struct Case {
    const char* installPath;
    InstallPathKind kind;
    bool nt;
    const char* target;  // of "C:\build\x.dll"
  };
  // "Doc" and "Doc\" give the same target, so a separator is added only when one is missing.
  // "SharedLib2" stays a product subfolder while "sharedlib" selects the shared folder, so the
  // keyword must match whole, in any case. With "Driver", ntPlatform chooses between drivers and
  // IOSUBSYS.
  const Case cases[] = {
      {"", InstallPathKind::ProductFolder, true, "C:\\Prog\\x.dll"},
      {"Doc", InstallPathKind::ProductFolder, true, "C:\\Prog\\Doc\\x.dll"},
      {"Doc\\", InstallPathKind::ProductFolder, true, "C:\\Prog\\Doc\\x.dll"},
      {"SharedLib2", InstallPathKind::ProductFolder, true, "C:\\Prog\\SharedLib2\\x.dll"},
      {"sharedlib", InstallPathKind::SharedLibFolder, true, "C:\\Shared\\x.dll"},
      {"QLXCommon", InstallPathKind::CommonFolder, true, "C:\\Common\\x.dll"},
      {"QLXCOMMON_tarn9", InstallPathKind::CommonGenerationFolder, true, "C:\\Common\\\\TARN9\\x.dll"},
      {"driver", InstallPathKind::SystemFolder, true, "C:\\WINDOWS\\system32\\drivers\\x.dll"},
      {"Driver", InstallPathKind::SystemFolder, false, "C:\\WINDOWS\\system32\\IOSUBSYS\\x.dll"},
      {"SYS", InstallPathKind::SystemFolder, true, "C:\\WINDOWS\\system32\\x.dll"},
      {"VirtualPrismVista", InstallPathKind::PrismVistaFolder, true, "C:\\Prog\\virtualPRiSM\\Vista\\x.dll"},
  };
  for (const Case& c : cases) {
    TargetFolders f;
    f.installFolder = "C:\\Prog\\";
    f.systemFolder = "C:\\WINDOWS\\system32";
    f.commonFolder = "C:\\Common\\";
    f.commonGenerationFolder = "C:\\Common\\\\TARN9\\";
    f.sharedLibFolder = "C:\\Shared\\";
    f.ntPlatform = c.nt;
    std::vector<std::string> made;
    // This records each folder the builder asks to create. Only the PrismVista kind asks, once,
    // and names the folder without a trailing separator.
    f.ensurePrismVistaFolder = [&](const std::string& folder) { made.push_back(folder); };
    ASSERT_EQ(package::ClassifyInstallPath(c.installPath), c.kind) << c.installPath;
    // Only system kinds are turned into a folder by SystemInstallFolder first. Every other kind
    // passes the raw Install Path text to BuildTargetPath.
    const std::string folder =
        c.kind == InstallPathKind::SystemFolder ? package::SystemInstallFolder(c.installPath, f) : c.installPath;
    EXPECT_EQ(package::BuildTargetPath("C:\\build\\x.dll", folder, c.kind, f), c.target) << c.installPath;
    EXPECT_EQ(made, c.kind == InstallPathKind::PrismVistaFolder
                        ? std::vector<std::string>{"C:\\Prog\\virtualPRiSM\\Vista"}
                        : std::vector<std::string>{})
        << c.installPath;
  }
}

TEST(TargetPath, UnknownFoldersAndOverlongPathsGiveNoTarget) {
  TargetFolders f;
  f.installFolder = "C:\\Prog\\";  // the suite folders stay unknown
  // The shared, common and generation folders are left empty here. These keywords must then give
  // no target, rather than a path that starts with "\".
  for (const char* keyword : {"SharedLib", "QLXCommon", "QLXCommon_TARN9"}) {
    EXPECT_EQ(package::BuildTargetPath("C:\\b\\x.dll", keyword, package::ClassifyInstallPath(keyword), f), "")
        << keyword << " must not resolve to the root of the current drive";
  }
  EXPECT_EQ(package::SystemInstallFolder("driver", f), "") << "an unknown system folder";
  // A system kind with an empty folder also gives an empty target.
  EXPECT_EQ(package::BuildTargetPath("C:\\b\\x.dll", "", InstallPathKind::SystemFolder, f), "");

  // "C:\Prog\" (8) + a name: 259 characters fit, 260 do not.
  const std::string fits = "C:\\b\\" + std::string(251, 'n');
  const std::string tooLong = "C:\\b\\" + std::string(252, 'n');
  EXPECT_EQ(package::BuildTargetPath(fits, "", InstallPathKind::ProductFolder, f).size(), 259u);
  EXPECT_EQ(package::BuildTargetPath(tooLong, "", InstallPathKind::ProductFolder, f), "");
  // ComposeTargetPath builds the same 260-character text without refusing it. The 259-character
  // limit is applied only by BuildTargetPath.
  EXPECT_EQ(package::ComposeTargetPath(tooLong, "", InstallPathKind::ProductFolder, f).size(), 260u);
}

TEST(PathText, NamesAndFoldersAreSplitByCharacters) {
  struct Case {
    std::string path, name, folder;
  };
  // A path with no backslash yields an empty name and folder, so a name is taken only after a
  // separator. The folder keeps its trailing backslash. A lead byte of 0x95 carries the following
  // 0x5C with it, so the walk goes character by character.
  const Case cases[] = {
      {"C:\\build\\DOC\\guide.pdf", "guide.pdf", "C:\\build\\DOC\\"},
      {"guide.pdf", "", ""},
      {"C:\\build\\", "", "C:\\build\\"},
      {"", "", ""},
      // "表" is 95 5C: its second byte is no separator.
      {"C:\\b\\\x95\x5C.txt", "\x95\x5C.txt", "C:\\b\\"},
      {"C:\\\x95\x5C\\a.txt", "a.txt", "C:\\\x95\x5C\\"},
      {"\x95\x5C", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(package::FileNameOfPath(c.path), c.name) << c.path;
    EXPECT_EQ(package::FolderOfPath(c.path), c.folder) << c.path;
  }
  EXPECT_TRUE(package::EndsWithCharacter("C:\\a\\", '\\'));
  // The final 0x5C belongs to a two-byte character, so the path does not end with a separator.
  EXPECT_FALSE(package::EndsWithCharacter("C:\\\x95\x5C", '\\'));
}

// The first field is the whole part and the remaining fields are joined as decimal digits:
// "10,0,9,0" gives 10 + .090 = 10.09 and "10,1,0,0" gives 10.100 = 10.1. Commas or dots both
// separate fields, blanks are skipped, and text without digits reads as 0.
TEST(VersionNumber, ReadsAsTheUpdaterCompares) {
  const std::pair<const char*, double> cases[] = {
      {"10,3,2,0", 10.32}, {"10,2,9,0", 10.29}, {"10,1,5,0", 10.15}, {"10,0,9,0", 10.09},
      {"10,1,0,0", 10.1},  {"10, 3, 3, 0", 10.33}, {"10.3.2.0", 10.32}, {"9", 9.0},
      {"", 0.0},           {"abc", 0.0},
  };
  for (const auto& [text, number] : cases) EXPECT_DOUBLE_EQ(package::ParseVersionNumber(text), number) << text;
  // Because fields are joined as digits, 10,1,0,0 (10.100) and 10,10,0,0 (10.1000) read as the
  // same number.
  EXPECT_EQ(package::ParseVersionNumber("10,1,0,0"), package::ParseVersionNumber("10,10,0,0"));
  // A null pointer reads as 0.0, like empty text.
  EXPECT_EQ(package::ParseVersionNumber(nullptr), 0.0);
}

}  // namespace

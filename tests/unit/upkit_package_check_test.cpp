// The package checks behind `upkit verify` and `upkit pack`, on small
// packages built in memory: one mistake at a time, each with the finding
// that names it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "formats/pe_writer.h"
#include "formats/szdd.h"
#include "formats/szdd_encoder.h"
#include "formats/version_info_writer.h"
#include "tools/upkit/package_check.h"

namespace {

namespace pe = formats::pe;
using Bytes = std::vector<uint8_t>;
using upkit::CheckPackage;
using upkit::CheckReport;
using upkit::PackageContents;

// Copies the string's bytes into a vector, for plain payloads such as MSG.TXT and for inputs to
// Szdd.
Bytes Of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Compresses plain with the project's SZDD encoder. A failing status is recorded as a test
// failure, but whatever `out` holds is still returned, so the case carries on and reports its own
// findings as well.
Bytes Szdd(const Bytes& plain) {
  Bytes out;
  EXPECT_EQ(formats::szdd::Compress(plain, &out), formats::szdd::CompressStatus::kOk);
  return out;
}

// A PE image whose version resource says productVersion (nullptr: no
// version resource at all).
Bytes KeyImage(const char16_t* productVersion) {
  // Every image gets the 3000-byte data resource below. Only a non-null productVersion adds a
  // version resource, so KeyImage(nullptr) still builds a PE image, just one without a version.
  pe::ImageSpec image;
  if (productVersion) {
    pe::VersionResourceSpec recipe;
    // The fixed file info stays 1,2,0,0 in every image; only the string table's ProductVersion
    // changes. The "another version" mistake expects a finding on "1,2,0,1", so the check compares
    // the string against VersionN, not the fixed info.
    const uint16_t v[4] = {1, 2, 0, 0};
    recipe.fixed = pe::MakeFixedFileInfo(v, v);
    // The same translation appears in the string table and in the translation list, and its
    // language 0x0411 is reused as the resource language below.
    const pe::Translation ja{0x0411, 0x04B0};
    recipe.stringTables.push_back({ja, {{u"FileVersion", u"1, 2, 0, 0"}, {u"ProductVersion", productVersion}}});
    recipe.translations.push_back(ja);
    auto data = pe::BuildVersionResource(recipe);
    EXPECT_TRUE(data.has_value());
    // If BuildVersionResource failed, the resource is still added with empty data, next to the
    // recorded failure.
    image.resources.push_back(
        {pe::ResourceKey::FromId(pe::kRtVersion), pe::ResourceKey::FromId(1), 0x0411, data.value_or(Bytes{}), 0});
  }
  image.resources.push_back({pe::ResourceKey::FromId(pe::kRtRcData), pe::ResourceKey::FromId(1), 0, Bytes(3000, 7), 0});
  // On failure, value_or gives an empty image, so the calling test reports findings about it
  // instead of stopping here.
  auto built = pe::BuildPeImage(image);
  EXPECT_TRUE(built.has_value());
  return built.value_or(Bytes{});
}

// A small, sound package: two groups, three files, two releases.
struct Package {
  // The update list as text with CR LF line ends. Check adds it as UPLIST.INI, so tests edit this
  // string rather than the resources.
  std::string list;
  // std::map keeps names in byte order, so Check adds them sorted. Uppercase names sort before
  // lowercase ones such as "0002.bin" or "msg.txt".
  std::map<std::string, Bytes> resources;  // by name; the list is added from `list`

  // Payload names are group then file, two digits each: group 1 file 0 is 0100.BIN. Length1 is set
  // to the key image's size, so release 1 matches the key file App.exe (Path0 of group 0, hence
  // 0000.BIN) once it is expanded.
  Package() {
    const Bytes key = KeyImage(u"1,2,0,0");
    list =
        "[General]\r\n"
        "Group=2\r\n"
        "KeyPath=\r\n"
        "KeyFile=App.exe\r\n"
        "Versions=2\r\n"
        "Version0=1,0,0,0\r\n"
        "Length0=100\r\n"
        "Version1=1,2,0,0\r\n"
        "Length1=" + std::to_string(key.size()) + "\r\n"
        "\r\n"
        "[Group0]\r\n"
        "Name=Main\r\n"
        "OS=\r\n"
        "Install Path=\r\n"
        "Files=2\r\n"
        "KeyNo=999\r\n"
        "KeyVersion=\r\n"
        "Path0=C:\\build\\App.exe\r\n"
        "PathTimeL0=193689600\r\n"
        "PathTimeH0=30208650\r\n"
        "Path1=C:\\build\\readme.txt\r\n"
        "PathTimeL1=4106621440\r\n"
        "PathTimeH1=30208650\r\n"
        "\r\n"
        "[Group1]\r\n"
        "Name=Doc\r\n"
        "Install Path=Doc\r\n"
        "Files=1\r\n"
        "Exist=1\r\n"
        "Path0=C:\\build\\doc\\guide.txt\r\n"
        "PathTimeL0=1\r\n"
        "PathTimeH0=30208650\r\n";
    // MSG.TXT is the change history. Without it the check reports "change history missing".
    resources["MSG.TXT"] = Of("history\r\n");
    resources["0000.BIN"] = Szdd(key);
    resources["0001.BIN"] = Szdd(Of("read me\r\n"));
    resources["0100.BIN"] = Szdd(Of("a guide\r\n"));
  }

  // Replaces the first occurrence of from in the list.
  void Edit(const std::string& from, const std::string& to) {
    // Only the first match is replaced. When from is absent, ASSERT_NE returns from Edit and
    // leaves the list unchanged.
    const size_t at = list.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    list.replace(at, from.size(), to);
  }

  // Each call builds fresh contents, so a Package can be checked again after further edits.
  CheckReport Check() const {
    PackageContents contents;
    contents.Add("UPLIST.INI", std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(list.data()), list.size()));
    for (const auto& [name, bytes] : resources) contents.Add(name, bytes);
    return CheckPackage(contents);
  }
};

// The summary's expanded total is the key image plus two 9-byte texts: "read me\r\n" and "a
// guide\r\n".
TEST(UpkitPackageCheck, SoundPackageHasNoFinding) {
  const CheckReport report = Package().Check();
  EXPECT_TRUE(report.clean()) << ::testing::PrintToString(report.findings);
  EXPECT_EQ(report.groups, 2);
  EXPECT_EQ(report.files, 3);
  EXPECT_EQ(report.releases, 2);
  EXPECT_EQ(report.keyVersion, "1,2,0,0");
  const size_t key = KeyImage(u"1,2,0,0").size();
  EXPECT_EQ(report.Summary(), "2 groups, 3 files, 2 releases; key file App.exe 1,2,0,0 of " + std::to_string(key) +
                                  " bytes; 3 payloads expand to " + std::to_string(key + 9 + 9) + " bytes");
}

// Each spelling must read as the same four numbers as Version1=1,2,0,0. Points, commas and stray
// blanks all count as separators.
TEST(UpkitPackageCheck, KeyFileVersionMayBeSpelledWithPointsOrBlanks) {
  for (const char16_t* spelling : {u"1.2.0.0", u"1, 2, 0, 0", u" 1 ,2, 0,0 "}) {
    Package p;
    p.resources["0000.BIN"] = Szdd(KeyImage(spelling));
    const CheckReport report = p.Check();
    EXPECT_TRUE(report.clean()) << ::testing::PrintToString(report.findings);
  }
}

// findings is compared in full and in order. An empty vector means the edit must leave the package
// sound.
struct Mistake {
  const char* what;
  std::function<void(Package&)> make;
  std::vector<std::string> findings;
};

TEST(UpkitPackageCheck, EachMistakeGivesItsFinding) {
  // Findings name payloads in lowercase (0000.bin), whatever case the resource was added in.
  const std::string keyLabel = "group 0 file 0 (0000.bin): key file App.exe ";
  const Mistake mistakes[] = {
      {"key file of another version", [](Package& p) { p.resources["0000.BIN"] = Szdd(KeyImage(u"1,2,0,1")); },
       {keyLabel + "has ProductVersion \"1,2,0,1\", but Version1=1,2,0,0"}},
      {"key file without version", [](Package& p) { p.resources["0000.BIN"] = Szdd(KeyImage(nullptr)); },
       {keyLabel + "has no version resource"}},
      {"key file not a PE image", [](Package& p) { p.resources["0000.BIN"] = Szdd(Of("MZ")); },
       {"group 0 file 0 (0000.bin): key file App.exe expands to 2 bytes, but Length1=" +
            std::to_string(KeyImage(u"1,2,0,0").size()),
        keyLabel + "is no PE image (not an executable (no MZ header))"}},
      {"key file named nowhere", [](Package& p) { p.Edit("KeyFile=App.exe", "KeyFile=Other.exe"); },
       {"[General]: KeyFile=Other.exe is no file of any group"}},
      {"no releases", [](Package& p) { p.Edit("Versions=2", "Versions=0"); },
       {"[General]: no releases (Versions missing or 0): a group holding the key file App.exe is never installed"}},
      {"version of three numbers", [](Package& p) { p.Edit("Version0=1,0,0,0", "Version0=1.0"); },
       {"release 0: Version0=1.0 is not four numbers like 10,3,2,0"}},
      {"releases out of order", [](Package& p) { p.Edit("Version0=1,0,0,0", "Version0=1,9,0,0"); },
       {"release 1: Version1=1,2,0,0 reads as 1.2, below the release before it (1,9,0,0, 1.9)"}},
      {"length missing", [](Package& p) { p.Edit("Length0=100\r\n", ""); }, {"release 0: Length0 missing"}},
      {"no groups", [](Package& p) { p.Edit("Group=2", "Group=0"); },
       {"[General]: Group=0 leaves the list unusable (it must be positive)",
        "group 0 file 0 (0000.bin): payload resource without a list entry",
        "group 0 file 1 (0001.bin): payload resource without a list entry",
        "group 1 file 0 (0100.bin): payload resource without a list entry"}},
      {"group name missing", [](Package& p) { p.Edit("Name=Doc\r\n", ""); }, {"group 1: Name missing"}},
      {"a lone lead byte swallows the line end, and with it the next key",
       [](Package& p) { p.Edit("Name=Doc\r\nInstall Path=Doc\r\nFiles=1\r\n", "Name=Doc\x83\nFiles=1\r\nInstall Path=Doc\r\n"); },
       {"group 1: Files missing", "group 1 file 0 (0100.bin): payload resource without a list entry"}},
      {"file names differing in a trail byte are two files",
       [](Package& p) {
         // Group 1 becomes two files. Their names differ only in the byte after 0x83: 0x41 versus
         // 0x61. As lone ASCII those would fold to one name, but after a Shift-JIS lead byte they
         // are trail bytes and must not be case-folded.
         p.Edit("Files=1", "Files=2");
         p.Edit("Path0=C:\\build\\doc\\guide.txt", "Path0=C:\\b\\\x83\x41.txt");
         p.list += "Path1=C:\\b\\\x83\x61.txt\r\nPathTimeL1=1\r\nPathTimeH1=1\r\n";
         p.resources["0101.BIN"] = Szdd(Of("another guide"));
       },
       {}},
      {"file count missing", [](Package& p) { p.Edit("Files=1\r\n", ""); },
       {"group 1: Files missing", "group 1 file 0 (0100.bin): payload resource without a list entry"}},
      {"time not a number", [](Package& p) { p.Edit("PathTimeL0=193689600", "PathTimeL0=12:00"); },
       {"group 0 file 0 (0000.bin): PathTimeL0=12:00 is no decimal number"}},
      {"time half missing", [](Package& p) { p.Edit("PathTimeH1=30208650\r\n", ""); },
       {"group 0 file 1 (0001.bin): PathTimeH1 missing"}},
      {"path without a folder", [](Package& p) { p.Edit("Path1=C:\\build\\readme.txt", "Path1=readme.txt"); },
       {"group 0 file 1 (0001.bin): Path1=\"readme.txt\" gives no file name"}},
      {"a name Windows does not allow", [](Package& p) { p.Edit("Path1=C:\\build\\readme.txt", "Path1=C:\\b\\a:b"); },
       {"group 0 file 1 (0001.bin): Path1=\"C:\\b\\a:b\" ends in a name Windows does not allow"}},
      {"two files of one name",
       [](Package& p) {
         // Unlike the trail-byte case, Guide.TXT and guide.txt fold to one name. The finding falls
         // on the later file, 1.
         p.Edit("Files=1", "Files=2");
         p.list += "Path1=C:\\other\\Guide.TXT\r\nPathTimeL1=1\r\nPathTimeH1=1\r\n";
         p.resources["0101.BIN"] = Szdd(Of("another guide"));
       },
       {"group 1 file 1 (0101.bin): file name Guide.TXT is also file 0 of the group"}},
      {"target path too long", [](Package& p) { p.Edit("Install Path=Doc", "Install Path=" + std::string(125, 'd')); },
       {"group 1 file 0 (0100.bin): target path may reach 263 characters (at most 259 fit, with install "
        "folders of up to 128)"}},
      {"explicit key file without a key version", [](Package& p) { p.Edit("Name=Doc\r\n", "Name=Doc\r\nKeyNo=0\r\n"); },
       {"group 1: KeyNo=0 with an empty KeyVersion: the group is never installed"}},
      {"duplicated key", [](Package& p) { p.Edit("Exist=1\r\n", "Exist=1\r\nexist=0\r\n"); },
       {"group 1: line 30: key exist appears again in [Group1] (first on line 29)"}},
      {"duplicated path", [](Package& p) { p.Edit("Exist=1\r\n", "Exist=1\r\nPath0=C:\\x\\y.txt\r\n"); },
       {"group 1 file 0 (0100.bin): line 31: key Path0 appears again in [Group1] (first on line 30)"}},
      {"duplicated section", [](Package& p) { p.list += "[general]\r\nGroup=3\r\n"; },
       {"[general]: line 33: section [general] appears again (first on line 1); only the first is read"}},
      {"section beyond the groups", [](Package& p) { p.list += "[Group2]\r\nName=x\r\n"; },
       {"[Group2]: beyond Group=2, never read"}},
      {"line without '='", [](Package& p) { p.Edit("OS=\r\n", "OS\r\n"); },
       {"group 0: line 13: no '=' in \"OS\" in [Group0]"}},
      {"payload missing", [](Package& p) { p.resources.erase("0100.BIN"); },
       {"group 1 file 0 (0100.bin): no payload resource"}},
      {"payload without an entry", [](Package& p) { p.resources["0002.bin"] = Szdd(Of("x")); },
       {"group 0 file 2 (0002.bin): payload resource without a list entry"}},
      {"payload not SZDD", [](Package& p) { p.resources["0100.BIN"] = Of("a guide, stored plain\r\n"); },
       {"group 1 file 0 (0100.bin): payload is not SZDD (bad magic)"}},
      {"payload cut inside a token",
       [](Package& p) {
         // Literal flags 0x00 promise matches: one byte of a match is left.
         Bytes b = Szdd(Bytes(40, 'x'));
         // Keeps only the header, then a flag byte of 0x00 (eight tokens, all matches) and a
         // single byte. An SZDD match takes two bytes, so the data stops mid-token.
         b.resize(formats::szdd::kHeaderSize);
         b.push_back(0x00);
         b.push_back(0x01);
         p.resources["0100.BIN"] = b;
       },
       {"group 1 file 0 (0100.bin): payload ends inside a token"}},
      {"payload cut short",
       [](Package& p) {
         // Sixteen distinct bytes leave the encoder no repeat to match. They are stored as two
         // flag bytes and 16 literals, so dropping the last 4 bytes leaves 12 of the 16 the header
         // states.
         Bytes b = Szdd(Of("0123456789abcdef"));
         b.resize(b.size() - 4);
         p.resources["0100.BIN"] = b;
       },
       {"group 1 file 0 (0100.bin): payload ends after 12 of the 16 bytes its header states"}},
      {"payload longer than its header",
       [](Package& p) {
         // Appends one more token: a flag byte 0x01 marking one literal, then '!'. That makes a
         // tenth byte beyond the 9 in the header.
         Bytes b = Szdd(Of("a guide\r\n"));
         b.push_back(0x01);
         b.push_back('!');
         p.resources["0100.BIN"] = b;
       },
       {"group 1 file 0 (0100.bin): payload continues past the 9 bytes its header states"}},
      {"history missing", [](Package& p) { p.resources.erase("MSG.TXT"); }, {"MSG.TXT: change history missing"}},
      {"resource given twice", [](Package& p) { p.resources["msg.txt"] = Of("again"); },
       {"msg.txt: resource name given twice"}},
  };
  // A fresh Package per case, so no mistake leaks into the next.
  for (const Mistake& m : mistakes) {
    Package p;
    m.make(p);
    EXPECT_EQ(p.Check().findings, m.findings) << m.what;
  }
}

// All four payloads and MSG.TXT are still present, yet an empty list is the only finding.
TEST(UpkitPackageCheck, WithoutAListNothingElseIsJudged) {
  Package p;
  p.list.clear();
  EXPECT_EQ(p.Check().findings, std::vector<std::string>{"UPLIST.INI: update list empty"});
}

// Each list declares huge counts or is unreadable. The check must end with a short list of
// findings, fewer than 10.
TEST(UpkitPackageCheck, HostileListsEndInFindingsNotInLongWalks) {
  // strlen stops at the first zero byte, so the last list reaches the check as just its first
  // three bytes.
  for (const char* list : {"[General]\r\nGroup=4294967295\r\n", "[General]\r\nGroup=1\r\n[Group0]\r\nFiles=99999999\r\n",
                           "[General]\r\nGroup=1\r\nVersions=4000000000\r\n", "\xFF\xFE[\0\0=\r\n]"}) {
    PackageContents contents;
    contents.Add("UPLIST.INI", std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(list), std::strlen(list)));
    const CheckReport report = CheckPackage(contents);
    EXPECT_FALSE(report.clean()) << list;
    EXPECT_LT(report.findings.size(), 10u) << list;
  }
}

// A small list that declares a thousand groups of ten thousand files each:
// the reader stops at the total the updater loads, so the check reads a
// bounded number of entries (each through an index) and says why.
TEST(UpkitPackageCheck, DeclaredCountsAreCappedInTotal) {
  // Declares 1000 × 10000 = 10,000,000 entries in under 26000 bytes of text.
  std::string list = "[General]\r\nGroup=1000\r\n";
  for (int g = 0; g < 1000; ++g) list += "[Group" + std::to_string(g) + "]\r\nFiles=10000\r\n";
  ASSERT_LT(list.size(), 26000u);
  PackageContents contents;
  contents.Add("UPLIST.INI", std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(list.data()), list.size()));
  const CheckReport report = CheckPackage(contents);
  // Group 0's 10000 files fill the cap exactly, so files stops at 10000 and group 1 is the first
  // group to pass it.
  EXPECT_EQ(report.files, 10000);
  const std::string capped = "group 1: Files=10000 takes the list past 10000 entries";
  // Matched by prefix, so any text the finding adds after the cap is allowed.
  EXPECT_NE(std::find_if(report.findings.begin(), report.findings.end(),
                         [&](const std::string& f) { return f.starts_with(capped); }),
            report.findings.end());
}

TEST(UpkitPackageCheck, VersionFields) {
  // Exactly four numbers are required, each at most 65535. Commas, points and blanks may be mixed
  // between them, but an empty field, a fifth number or trailing text rejects the whole value.
  const std::pair<const char*, std::optional<std::array<uint32_t, 4>>> cases[] = {
      {"10,3,2,0", std::array<uint32_t, 4>{10, 3, 2, 0}},
      {"10.3.2.0", std::array<uint32_t, 4>{10, 3, 2, 0}},
      {"10, 3, 2, 0", std::array<uint32_t, 4>{10, 3, 2, 0}},
      {"10,3.2, 0", std::array<uint32_t, 4>{10, 3, 2, 0}},
      {"65535,0,0,0", std::array<uint32_t, 4>{65535, 0, 0, 0}},
      {"10,3,2", std::nullopt},
      {"10,3,2,0,1", std::nullopt},
      {"10,3,2,0 beta", std::nullopt},
      {"10,,2,0", std::nullopt},
      {"65536,0,0,0", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(upkit::ParseVersionFields(text), want) << text;
}

// Plain decimal digits only, fitting in 32 bits: 4294967295 passes and 4294967296 fails. A sign, a
// hex prefix, a trailing blank or an empty text gives no value.
TEST(UpkitPackageCheck, ListNumbers) {
  const std::pair<const char*, std::optional<uint32_t>> cases[] = {
      {"0", 0u},          {"6750544", 6750544u}, {"4106621440", 4106621440u}, {"4294967295", 4294967295u},
      {"4294967296", {}}, {"-1", {}},            {"0x10", {}},                {"12 ", {}},
      {"", {}},           {"99999999999", {}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(upkit::ParseListNumber(text), want) << text;
}

}  // namespace

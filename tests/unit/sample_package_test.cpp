// The sample package of this build (samples/package-10.32): its list is the
// one the updater's documentation describes, its generated files are what
// the list promises, it packs into a package that verifies (as a folder and
// inside the built updater), damage to it is found, and packing is
// reproducible.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "formats/pe_image.h"
#include "formats/pe_text.h"
#include "formats/version_info.h"
#include "tests/support/sample_package.h"
#include "tools/upkit/ini_scan.h"

#ifndef UPD_DEFAULT_IMAGE
#define UPD_DEFAULT_IMAGE "build/bin/VariridaUpdate.exe"
#endif

namespace {

namespace fs = std::filesystem;
namespace pe = formats::pe;
using testsupport::ReadText;
using testsupport::RunTool;
using testsupport::ToolRun;

// Number of files in Group0 through Group9, by index. The entries sum to 53. Both PayloadNames and
// the Files key check in ListIsTheOneOfThisBuild read this table, so a change here moves both
// expectations together.
constexpr int kFilesPerGroup[] = {32, 1, 1, 1, 1, 1, 10, 4, 1, 1};

// The 53 payload names of the sample, "0000.BIN" to "0900.BIN".
std::vector<std::string> PayloadNames() {
  std::vector<std::string> names;
  for (int g = 0; g < 10; ++g) {
    for (int j = 0; j < kFilesPerGroup[g]; ++j) {
      char name[32];
      // Two digits each for the group and the file index, so group 6 file 1 becomes "0601.BIN".
      // That is the payload the manual check opens, and the scheme holds while both numbers stay
      // below 100.
      std::snprintf(name, sizeof name, "%02d%02d.BIN", g, j);
      names.push_back(name);
    }
  }
  return names;
}

class SamplePackage : public testing::Test {
 protected:
  // The packed sample is shared, built by testsupport::SamplePackage. A non-empty error stops the
  // test before source_ or packed_ is used.
  void SetUp() override {
    const testsupport::PackedSample& s = testsupport::SamplePackage();
    ASSERT_EQ(s.error, "");
    source_ = s.source;
    packed_ = s.packed;
  }

  // Prepends the upkit executable to the arguments and runs it, returning status, stdout and
  // stderr.
  ToolRun Upkit(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {testsupport::UpkitPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunTool(argv);
  }

  // Totals the sizes of the regular files under files/ of the source. PackedFolderVerifiesClean
  // expects verify to report this as what the 53 payloads expand to.
  uint64_t SourceBytes() const {
    uint64_t total = 0;
    for (const auto& e : fs::recursive_directory_iterator(source_ / "files"))
      if (e.is_regular_file()) total += e.file_size();
    return total;
  }

  fs::path source_, packed_;
};

TEST_F(SamplePackage, ListIsTheOneOfThisBuild) {
  const std::string text = ReadText(source_ / "uplist.ini");
  const upkit::IniDocument doc = upkit::ScanIni(text);
  EXPECT_TRUE(doc.issues.empty());
  EXPECT_EQ(doc.Value("General", "Group"), "10");
  EXPECT_EQ(doc.Value("General", "KeyPath"), "");
  EXPECT_EQ(doc.Value("General", "KeyFile"), "ZIRAZI9.exe");
  EXPECT_EQ(doc.Value("General", "Versions"), "29");
  EXPECT_EQ(doc.Value("General", "Version0"), "10,0,0,0");
  EXPECT_EQ(doc.Value("General", "Version27"), "10,3,1,0");
  EXPECT_EQ(doc.Value("General", "Version28"), "10,3,2,0");
  EXPECT_EQ(doc.Value("General", "Length28"), "6735784");
  EXPECT_NE(text.find("\nLength27=6750544 \n"), std::string::npos) << "the trailing space stays";
  std::set<std::string> versions;
  // A missing VersionN reads as the empty text. The set reaches 29 entries only if all 29 values,
  // empty ones included, differ from each other.
  for (int i = 0; i < 29; ++i) versions.insert(doc.Value("General", "Version" + std::to_string(i)).value_or(""));
  for (const char* v : {"10,0,9,0", "10,1,5,0", "10,2,9,0"}) EXPECT_TRUE(versions.count(v)) << v;
  EXPECT_EQ(versions.size(), 29u);

  struct Group {
    const char* name;
    const char* os;
    const char* installPath;
    const char* exist;
  };
  // Expected Name, OS, Install Path and Exist for each group, in order. Groups 0 and 9 are both
  // named General and differ only in Exist.
  const Group groups[] = {
      {"General", "", "", "0"},           {"SharedLib", "", "QLXCommon", "0"},
      {"Halyard_X64", "X64", "", "0"},    {"Halyard_X86", "X86", "", "0"},
      {"driver x64", "X64", "driver", "0"}, {"driver 2000/XP", "X86", "driver", "0"},
      {"FolderType_QLXDoc", "", "Doc", "1"}, {"SharedLib2", "", "SharedLib", "1"},
      {"Preset", "", "QLXCommon_TARN9", "1"}, {"General", "", "", "1"},
  };
  int total = 0;
  for (int g = 0; g < 10; ++g) {
    const std::string section = "Group" + std::to_string(g);
    SCOPED_TRACE(section);
    EXPECT_EQ(doc.Value(section, "Name"), groups[g].name);
    EXPECT_EQ(doc.Value(section, "OS"), groups[g].os);
    EXPECT_EQ(doc.Value(section, "Install Path"), groups[g].installPath);
    EXPECT_EQ(doc.Value(section, "Files"), std::to_string(kFilesPerGroup[g]));
    EXPECT_EQ(doc.Value(section, "Exist"), groups[g].exist);
    EXPECT_EQ(doc.Value(section, "KeyNo"), "999");
    EXPECT_EQ(doc.Value(section, "KeyVersion"), "");
    total += kFilesPerGroup[g];
    // "Exist" before "KeyVersion" only in groups 7 and 8.
    const upkit::IniSection* s = doc.Find(section);
    ASSERT_NE(s, nullptr);
    // Key order within a section is compared through the line numbers the scanner records for each
    // key.
    EXPECT_EQ(s->Find("Exist")->line < s->Find("KeyVersion")->line, g == 7 || g == 8);
  }
  EXPECT_EQ(total, 53);
  // Takes the text after the last backslash of Group0's Path0. If there is no backslash, rfind
  // gives npos, npos + 1 wraps to 0, and the whole path is compared.
  EXPECT_EQ(doc.Value("Group0", "Path0").value_or("").substr(doc.Value("Group0", "Path0").value_or("").rfind('\\') + 1),
            "ZIRAZI9.exe");
  std::string names;
  // Each of the 53 paths is joined with a trailing newline. A search for "\\Name\n" therefore
  // matches only a path whose last component is exactly that name.
  for (int g = 0; g < 10; ++g)
    for (int j = 0; j < kFilesPerGroup[g]; ++j) names += doc.Value("Group" + std::to_string(g), "Path" + std::to_string(j)).value_or("") + "\n";
  for (const char* n : {"\\YomiConv.dll\n", "\\runlink.txt\n", "\\TunerProc.exe\n"}) {
    EXPECT_NE(names.find(n), std::string::npos) << n;
  }
  // Blank lines inside exactly [General], [Group6] and [Group9].
  std::vector<std::string> withBlank;
  std::string section;
  const std::vector<std::string_view> lines = upkit::SplitLines(text);
  // Stops one line early because each step also looks at the following line. A blank line counts
  // only when a key line follows it, not a header or another blank. Blanks between sections are
  // therefore not reported, and the one before the first header would be recorded under "".
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (!lines[i].empty() && lines[i][0] == '[') section = std::string(lines[i]);
    if (lines[i].empty() && !lines[i + 1].empty() && lines[i + 1][0] != '[') withBlank.push_back(section);
  }
  EXPECT_EQ(withBlank, (std::vector<std::string>{"[General]", "[Group6]", "[Group9]"}));
}

TEST_F(SamplePackage, GeneratedFilesAreWhatTheListPromises) {
  const std::string key = ReadText(source_ / "files/group0/ZIRAZI9.exe");
  ASSERT_EQ(key.size(), 6735784u);
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(key.data()), key.size());
  pe::PeError error{};
  auto image = pe::PeImage::Parse(bytes, &error);
  ASSERT_TRUE(image) << pe::PeErrorText(error);
  EXPECT_FALSE(image->Is64Bit());
  const pe::ResourceEntry* version = image->Find(pe::ResourceKey::FromId(pe::kRtVersion), pe::ResourceKey::FromId(1));
  ASSERT_NE(version, nullptr);
  auto info = pe::VersionInfo::Parse(version->data);
  ASSERT_TRUE(info);
  ASSERT_FALSE(info->translations().empty());
  EXPECT_EQ(info->StringValue(info->translations().front(), u"ProductVersion"), u"10, 3, 2, 0");
  EXPECT_EQ(info->StringValue(info->translations().front(), u"FileVersion"), u"10, 3, 2, 0");
  ASSERT_TRUE(info->fixed());
  // The fixed version packs major and minor into the high and low 16 bits. "10, 3, 2, 0" gives MS
  // = (10 << 16) | 3 and LS = (2 << 16) | 0.
  EXPECT_EQ(info->fixed()->productVersionMS, (10u << 16) | 3u);
  EXPECT_EQ(info->fixed()->productVersionLS, 2u << 16);

  // The manual is already compressed: its payload is larger than the file.
  const uintmax_t manual = fs::file_size(source_ / "files/group6/QLXManual.pdf");
  // 0601.BIN is group 6 file 1, the manual's payload. Its size range sits above the source's
  // range, which is expected for input that is already compressed.
  const uintmax_t payload = fs::file_size(packed_ / "0601.BIN");
  EXPECT_GT(manual, 15'600'000u);
  EXPECT_LT(manual, 15'800'000u);
  EXPECT_GT(payload, 17'550'000u);
  EXPECT_LT(payload, 17'700'000u);

  // Executables of the product carry its version; a text is Shift-JIS.
  int productImages = 0;
  for (const auto& e : fs::recursive_directory_iterator(source_ / "files")) {
    const std::string name = e.path().filename().string();
    if (!name.ends_with(".dll") && !name.ends_with(".exe") && !name.ends_with(".sys")) continue;
    const std::string file = ReadText(e.path());
    auto parsed = pe::PeImage::Parse(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(file.data()), file.size()));
    ASSERT_TRUE(parsed) << name;
    const pe::ResourceEntry* v = parsed->Find(pe::ResourceKey::FromId(pe::kRtVersion), pe::ResourceKey::FromId(1));
    ASSERT_NE(v, nullptr) << name;
    auto vi = pe::VersionInfo::Parse(v->data);
    ASSERT_TRUE(vi) << name;
    // Only images whose first translation's ProductVersion equals the product's count. Images of
    // other origin are parsed and checked but not counted.
    if (vi->StringValue(vi->translations().front(), u"ProductVersion") == u"10, 3, 2, 0") ++productImages;
  }
  EXPECT_GT(productImages, 10);
  const std::string readme = ReadText(source_ / "files/group6/ReadMe.txt");
  EXPECT_NE(readme.find("\x83\x66\x83\x42\x83\x58\x83\x4e"), std::string::npos) << "ディスク in Shift-JIS";
}

TEST_F(SamplePackage, PackedFolderVerifiesClean) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(packed_)) names.push_back(e.path().filename().string());
  std::vector<std::string> want = PayloadNames();
  // Besides the 53 payloads, the folder holds four more files, 57 in all, which
  // PackingTwiceGivesTheSameBytes also expects.
  want.insert(want.end(), {"MSG.TXT", "UPLIST.INI", "package.rc", "package.stamp"});
  std::sort(names.begin(), names.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names, want);

  const ToolRun run = Upkit({"verify", packed_.string()});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // The whole output line is compared, including the expanded total taken from SourceBytes, so any
  // change in the counts or sizes fails here.
  EXPECT_EQ(run.out, packed_.string() +
                         ": OK: 10 groups, 53 files, 29 releases; key file ZIRAZI9.exe 10,3,2,0 of 6735784 bytes; "
                         "53 payloads expand to " + std::to_string(SourceBytes()) + " bytes\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(SamplePackage, BuiltUpdaterCarriesAPackageThatVerifies) {
  const std::string exe = UPD_DEFAULT_IMAGE;
  ASSERT_TRUE(fs::exists(exe)) << exe << " has not been built";
  // Whatever package the build embeds, it verifies: pack refuses any other.
  const ToolRun verify = Upkit({"verify", exe});
  EXPECT_EQ(verify.status, 0) << verify.out << verify.err;

  const std::string image = ReadText(exe);
  auto parsed = pe::PeImage::Parse(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(image.data()), image.size()));
  ASSERT_TRUE(parsed);
  const pe::ResourceEntry* list = parsed->Find(pe::ResourceKey::FromName(u"FILES"), pe::ResourceKey::FromName(u"UPLIST.INI"));
  ASSERT_NE(list, nullptr);
  // The embedded list is compared with the packed one byte for byte. If they differ, the build
  // embeds another package: the generic verify above has already run, and only the checks specific
  // to this sample are skipped.
  if (std::string(list->data.begin(), list->data.end()) != ReadText(packed_ / "UPLIST.INI")) {
    GTEST_SKIP() << exe << " embeds another package than samples/package-10.32 (make PACKAGE=...)";
  }
  EXPECT_NE(verify.out.find(": OK: 10 groups, 53 files, 29 releases; key file ZIRAZI9.exe 10,3,2,0 of 6735784 bytes"),
            std::string::npos)
      << verify.out;

  const ToolRun inspect = Upkit({"inspect", exe});
  ASSERT_EQ(inspect.status, 0) << inspect.err;
  std::vector<std::string> files;
  // Anchored at the start of a line, it captures the quoted name of every inspect row whose
  // resource type is "FILES".
  const std::regex row("^\"FILES\" +\"([^\"]+)\" ");
  std::smatch m;
  for (std::string_view line : upkit::SplitLines(inspect.out)) {
    const std::string l(line);
    if (std::regex_search(l, m, row)) files.push_back(m[1]);
  }
  std::vector<std::string> want = PayloadNames();
  // The image is expected to embed the payloads plus the list and the message text, but not
  // package.rc or package.stamp.
  want.insert(want.begin(), {"UPLIST.INI", "MSG.TXT"});
  std::sort(files.begin(), files.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(files, want);
}

// One kind of damage to a copy of the packed sample, and its finding.
struct Damage {
  const char* what;
  std::function<void(const fs::path&)> apply;
  // Matched with regex_match, so the pattern must cover the entire line.
  std::string finding;  // a regular expression for the one line of output
};

void Replace(const fs::path& file, const std::string& from, const std::string& to) {
  std::string text = ReadText(file);
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  fs::remove(file);  // a link to the pristine package: replace, never write through
  ASSERT_TRUE(testsupport::WriteText(file, text));
}

// Returns the number of the first line equal to line at or after the line
// holding anchor (counted from 1), or -1.
int LineOf(const std::string& text, const std::string& line, const std::string& anchor = "") {
  const size_t from = anchor.empty() ? 0 : text.find(anchor);
  const size_t at = text.find("\r\n" + line + "\r\n", from == std::string::npos ? text.size() : from);
  return at == std::string::npos ? -1 : static_cast<int>(std::count(text.begin(), text.begin() + at + 2, '\n')) + 1;
}

TEST_F(SamplePackage, EachDamageGivesItsFinding) {
  const std::string list = ReadText(packed_ / "UPLIST.INI");
  // A second "Exist" right below "[Group8]" comes first; the original one,
  // one line further down than before, becomes the duplicate.
  const int group8 = LineOf(list, "[Group8]");
  const int exist8 = LineOf(list, "Exist=1", "[Group8]");
  ASSERT_GT(group8, 0);
  ASSERT_GT(exist8, group8);
  // Line numbers come from the undamaged list. Inserting Exist=0 under [Group8] puts the new key
  // at group8 + 1 and pushes the old one to exist8 + 1, which is why both numbers in the expected
  // finding are shifted.
  const Damage damages[] = {
      {"a payload missing", [](const fs::path& d) { fs::remove(d / "0603.BIN"); },
       "group 6 file 3 \\(0603\\.bin\\): no payload resource"},
      {"a payload cut short",
       [](const fs::path& d) {
         std::string b = ReadText(d / "0005.BIN");
         // Halving the payload may cut it inside a token or between tokens. The finding accepts
         // either wording.
         b.resize(b.size() / 2);
         fs::remove(d / "0005.BIN");
         ASSERT_TRUE(testsupport::WriteText(d / "0005.BIN", b));
       },
       "group 0 file 5 \\(0005\\.bin\\): payload ends (inside a token|after [0-9]+ of the 271360 bytes its header states)"},
      {"a length the key file does not have",
       [](const fs::path& d) { Replace(d / "UPLIST.INI", "Length28=6735784", "Length28=6735785"); },
       "group 0 file 0 \\(0000\\.bin\\): key file ZIRAZI9\\.exe expands to 6735784 bytes, but Length28=6735785"},
      {"a path missing",
       [](const fs::path& d) { Replace(d / "UPLIST.INI", "Path3=C:\\VRD1032\\SharedLib\\AvcVidDec.dll\r\n", ""); },
       "group 7 file 3 \\(0703\\.bin\\): Path3 missing"},
      {"a key given twice",
       [](const fs::path& d) { Replace(d / "UPLIST.INI", "[Group8]\r\n", "[Group8]\r\nExist=0\r\n"); },
       "group 8: line " + std::to_string(exist8 + 1) + ": key Exist appears again in \\[Group8\\] \\(first on line " +
           std::to_string(group8 + 1) + "\\)"},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    testsupport::TempFolder copy("damaged");
    // The damaged copy is a folder of symlinks to the pristine packed files. Each damage must
    // remove a link and write a fresh file, as Replace and the cut-short lambda do. Writing
    // through a link would change the shared package for later tests.
    for (const auto& e : fs::directory_iterator(packed_)) fs::create_symlink(e.path(), copy.path() / e.path().filename());
    damage.apply(copy.path());
    const ToolRun run = Upkit({"verify", copy.path().string()});
    // Each damage must yield status 1, exactly one finding line on stdout, and a one-finding
    // summary on stderr.
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const std::vector<std::string_view> lines = upkit::SplitLines(run.out);
    ASSERT_EQ(lines.size(), 1u) << run.out;
    EXPECT_TRUE(std::regex_match(std::string(lines[0]), std::regex(damage.finding))) << lines[0];
    EXPECT_EQ(run.err, "upkit: verify: " + copy.path().string() + ": 1 finding\n");
  }
}

TEST_F(SamplePackage, PackingTwiceGivesTheSameBytes) {
  testsupport::TempFolder again("repacked");
  const fs::path out = again.path() / "packed";
  // Repacks the same source into a new folder, then compares every one of the 57 first-pack files
  // with the file of the same name in the new folder.
  const ToolRun run = Upkit({"pack", source_.string(), "-o", out.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(packed_)) names.push_back(e.path().filename().string());
  ASSERT_EQ(names.size(), 57u);
  for (const std::string& name : names) {
    std::string first = ReadText(packed_ / name);
    std::string second = ReadText(out / name);
    if (name == "package.rc") {
      // The only difference allowed: the folder the resource compiler reads from.
      for (size_t at; (at = second.find(out.string())) != std::string::npos;) second.replace(at, out.string().size(), packed_.string());
    }
    // EXPECT_TRUE on == reports only the file name on failure, not the files' contents.
    EXPECT_TRUE(first == second) << name;
  }
}

}  // namespace

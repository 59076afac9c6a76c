// `upkit version` against an independent reader (tests/tools/
// pe_product_version.py, which parses PE and VS_VERSIONINFO on its own) over
// the DLLs Wine installs, and its exit statuses for files without a version,
// unreadable files and wrong use.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "formats/pe_writer.h"
#include "formats/version_info_writer.h"
#include "tests/support/host_process.h"

#ifndef UPD_UPKIT
// Default path of the tool under test, relative to the test's working folder, used unless the
// build defines UPD_UPKIT.
#define UPD_UPKIT "build/bin/upkit"
#endif
#ifndef UPD_SOURCE_DIR
// Default source root, used to find the reader script, unless the build defines UPD_SOURCE_DIR.
#define UPD_SOURCE_DIR "."
#endif

namespace {

namespace fs = std::filesystem;
namespace pe = formats::pe;

// Folder of the 32-bit Windows DLLs that Wine installs; when it is absent, the comparison test
// skips instead of failing.
const fs::path kWineDlls = "/usr/lib/i386-linux-gnu/wine/i386-windows";

using testsupport::ToolRun;

// Puts the upkit path in front of args, so callers pass only the subcommand and its operands;
// RunTool's defaults give the child /dev/null as stdin and capture its stdout.
ToolRun Upkit(const std::vector<std::string>& args) {
  std::vector<std::string> argv{UPD_UPKIT};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::RunTool(argv);
}

class UpkitVersion : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(UPD_UPKIT)) << UPD_UPKIT << " has not been built";
    // The process id in the folder name keeps test processes that run at the same time from
    // sharing a folder.
    dir_ = fs::temp_directory_path() / ("upkit_version_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // Errors go into ec, so a folder that cannot be removed never makes TearDown throw.
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST_F(UpkitVersion, AgreesWithAnIndependentReaderOnWinesDlls) {
  if (!fs::is_directory(kWineDlls)) GTEST_SKIP() << kWineDlls << " is not installed";
  // env finds python3 on PATH, because execv does not search PATH itself; every DLL goes to a
  // single reader run.
  std::vector<std::string> argv{"/usr/bin/env", "python3",
                                std::string(UPD_SOURCE_DIR) + "/tests/tools/pe_product_version.py"};
  // The directory iterator's order does not matter, because the results are keyed by path in a
  // map.
  for (const auto& entry : fs::directory_iterator(kWineDlls)) {
    if (entry.path().extension() != ".dll") continue;
    argv.push_back(entry.path().string());
  }
  const ToolRun reader = testsupport::RunTool(argv);
  ASSERT_EQ(reader.status, 0) << reader.err;

  std::map<std::string, std::string> expected;  // file -> version, "-" or "!"
  std::istringstream lines(reader.out);
  for (std::string line; std::getline(lines, line);) {
    // Only the first tab splits the line, so the value keeps the rest whole; a line with no tab
    // fails the test at once.
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    expected[line.substr(0, tab)] = line.substr(tab + 1);
  }

  std::set<std::string> versions;
  int withoutVersion = 0;
  // The map runs in path order, so the sample of files without a version is the first 20 by path
  // and is the same on every run.
  for (const auto& [file, version] : expected) {
    // Every file with a version, and a sample of those without one.
    if (version == "-" && ++withoutVersion > 20) continue;
    const ToolRun got = Upkit({"version", file});
    // Status 1 means a file that has no product version and 2 means one the reader marked "!"; on
    // 0, stdout must be the version followed by exactly one newline.
    if (version == "-") {
      EXPECT_EQ(got.status, 1) << file;
    } else if (version == "!") {
      EXPECT_EQ(got.status, 2) << file;
    } else {
      EXPECT_EQ(got.status, 0) << file << ": " << got.err;
      EXPECT_EQ(got.out, version + "\n") << file;
      versions.insert(version);
    }
  }
  // Requiring five distinct versions keeps agreement on one repeated string from passing.
  EXPECT_GE(versions.size(), 5u) << "too few different versions to compare";
  // These DLLs must be listed and must have a version, so a reader that printed "-" for every file
  // could not pass.
  for (const char* name : {"kernel32.dll", "msi.dll", "bcrypt.dll", "d3dcompiler_43.dll", "xaudio2_9.dll"}) {
    const auto it = expected.find((kWineDlls / name).string());
    ASSERT_NE(it, expected.end()) << name;
    EXPECT_NE(it->second, "-") << name;
  }
}

TEST_F(UpkitVersion, RefusalsHaveTheirStatusAndOneLine) {
  // The temporary stream is flushed and closed at the end of the statement, so the file is
  // complete before upkit reads it.
  std::ofstream(dir_ / "notes.txt") << "not a PE file";
  // Just the two bytes "MZ": the file starts like an executable but ends before any header.
  std::ofstream(dir_ / "short.exe", std::ios::binary) << "MZ";
  const struct {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{"version", (dir_ / "notes.txt").string()}, 2, "not an executable"},
      {{"version", (dir_ / "short.exe").string()}, 2, "not an executable"},
      {{"version", (dir_ / "missing.dll").string()}, 2, "cannot open"},
      {{"version", dir_.string()}, 2, "is a directory"},
      {{"version"}, 2, "usage"},
      {{"version", "a.dll", "b.dll"}, 2, "usage"},
  };
  for (const auto& c : cases) {
    const ToolRun got = Upkit(c.args);
    // Names the operand in failure messages; in the case with two operands, the first one is
    // shown.
    const std::string shown = c.args.size() > 1 ? c.args[1] : "(no file)";
    EXPECT_EQ(got.status, c.status) << shown;
    EXPECT_TRUE(got.out.empty()) << shown;
    EXPECT_NE(got.err.find(c.says), std::string::npos) << shown << ": " << got.err;
    // The first newline must be the last byte, so stderr is exactly one line; an empty stderr
    // makes both sides npos here, but the check above then fails.
    EXPECT_EQ(got.err.find('\n'), got.err.size() - 1) << shown << ": " << got.err;
  }
}

// Returns an image holding a version resource built from content, or only an
// RT_RCDATA resource when content is empty.
std::vector<uint8_t> ImageWith(const std::optional<pe::VersionResourceSpec>& content) {
  pe::ImageSpec image;
  if (content) {
    // The resource has type RT_VERSION, name 1 and language 0; if the builder fails, the resource
    // body is empty instead of the test stopping here.
    image.resources.push_back({pe::ResourceKey::FromId(pe::kRtVersion), pe::ResourceKey::FromId(1), 0,
                               pe::BuildVersionResource(*content).value_or(std::vector<uint8_t>())});
  } else {
    // A one-byte RCDATA entry gives the image a resource section that has no version resource.
    image.resources.push_back({pe::ResourceKey::FromId(pe::kRtRcData), pe::ResourceKey::FromId(1), 0, {1}});
  }
  // An empty result means the build failed; the caller asserts that the image is not empty.
  return pe::BuildPeImage(image).value_or(std::vector<uint8_t>());
}

TEST_F(UpkitVersion, FindingsAboutImagesWithoutAProductVersion) {
  // Language 0x0411 with code page 0x04B0; the expected message prints this pair as the table name
  // 041104b0.
  const pe::Translation ja{0x0411, 0x04B0};
  pe::VersionResourceSpec full;
  full.stringTables = {{ja, {{u"ProductVersion", u"10.32 ベータ"}}}};
  full.translations = {ja};
  // Keeps the string table but drops the translation list, so no table can be chosen.
  pe::VersionResourceSpec noTranslation = full;
  noTranslation.translations.clear();
  pe::VersionResourceSpec noText = full;
  // Keeps the table and its translation, but the only string in it is FileVersion.
  noText.stringTables[0].strings = {{u"FileVersion", u"10.32"}};
  const struct {
    const char* name;
    std::optional<pe::VersionResourceSpec> content;
    int status;
    std::string out;
    const char* says;
  } cases[] = {
      {"full", full, 0, "10.32 \xE3\x83\x99\xE3\x83\xBC\xE3\x82\xBF\n", ""},
      {"no version resource", std::nullopt, 1, "", "no version resource"},
      {"no translation", noTranslation, 1, "", "no translation"},
      {"no ProductVersion", noText, 1, "", "no ProductVersion in string table 041104b0"},
  };
  for (const auto& c : cases) {
    const fs::path file = dir_ / (std::string(c.name) + ".exe");
    const std::vector<uint8_t> bytes = ImageWith(c.content);
    ASSERT_FALSE(bytes.empty()) << c.name;
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const ToolRun got = Upkit({"version", file.string()});
    EXPECT_EQ(got.status, c.status) << c.name << ": " << got.err;
    EXPECT_EQ(got.out, c.out) << c.name;
    // In the full case, says is empty, and find("") returns 0, so any stderr passes.
    EXPECT_NE(got.err.find(c.says), std::string::npos) << c.name << ": " << got.err;
  }
}

}  // namespace

// upkit expand / upkit compress as a package builder runs them: exit
// statuses, the one-line diagnostics, no partial output left behind, and
// agreement with msexpand and mscompress.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/support/host_process.h"

#ifndef UPD_UPKIT
// Default location of the tool when the build defines none; the UPKIT environment variable
// overrides it at run time.
#define UPD_UPKIT "build/bin/upkit"
#endif

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using Outcome = testsupport::ToolRun;

// Runs argv with stdin and stdout redirected from and to files when given.
Outcome RunProgram(const std::vector<std::string>& argv, const fs::path& in = {},
                   const fs::path& out = {}) {
  return testsupport::RunTool(argv, {.stdinFrom = in, .stdoutTo = out});
}

Bytes ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& p, const Bytes& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Builds an SZDD header: the four magic letters, four fixed bytes, the mode byte ('A' unless
// given), a zero, then size as four little-endian bytes, so Hdr(5) ends 05 00 00 00.
Bytes Hdr(uint32_t size, uint8_t mode = 'A') {
  return {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, mode, 0,
          static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
          static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
}

Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

// True when the path exists and this process may execute it.
bool HasTool(const char* path) { return access(path, X_OK) == 0; }

class UpkitCodec : public ::testing::Test {
 protected:
  // Each test gets its own fresh temp folder, and the whole test is skipped when upkit has not
  // been built.
  void SetUp() override {
    if (!HasTool(upkit_.c_str())) GTEST_SKIP() << "upkit is not built at " << upkit_;
    std::string templ = (fs::temp_directory_path() / "upkit-codec-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  // Returns the names in the work folder, to show nothing was left over.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    // Sorted so a listing can be compared with a literal vector.
    std::sort(names.begin(), names.end());
    return names;
  }

  // A set UPKIT wins over the compiled default.
  const std::string upkit_ = std::getenv("UPKIT") ? std::getenv("UPKIT") : UPD_UPKIT;
  fs::path dir_;
};

TEST_F(UpkitCodec, ExpandRefusesDamagedInputWithOneLine) {
  struct Case {
    const char* name;
    Bytes file;
    const char* reason;
  };
  const Bytes header = Hdr(5);
  // Each case pairs a damaged file with a phrase its one-line error must contain. The short case
  // keeps 10 of the 14 header bytes; short-data and long-data declare 10 and 3 bytes but carry 5;
  // mscompress-empty mirrors what mscompress writes for an empty file, which expand refuses just
  // as the strict decoder does.
  const Case cases[] = {
      {"plain", Str("just some text, not compressed\n"), "bad magic"},
      {"short", Bytes(header.begin(), header.begin() + 10), "too short"},
      {"modeB", Cat({Hdr(5, 'B'), Bytes{0x1F}, Str("hello")}), "mode 0x42"},
      {"cut-token", Cat({Hdr(4), Bytes{0x03}, Str("ab"), Bytes{0x10}}), "inside a token"},
      {"short-data", Cat({Hdr(10), Bytes{0x1F}, Str("abcde")}), "ends after 5 of the 10 bytes"},
      {"long-data", Cat({Hdr(3), Bytes{0x1F}, Str("abcde")}), "past the 3 bytes"},
      {"mscompress-empty", Cat({Hdr(0), Bytes{0x01, 0x00}}), "past the 0 bytes"},
  };
  for (const Case& c : cases) {
    const fs::path in = dir_ / c.name;
    WriteFile(in, c.file);
    const Outcome o = RunProgram({upkit_, "expand", in.string(), (dir_ / "out").string()});
    EXPECT_EQ(o.status, 1) << c.name;
    // Exactly one newline in stderr, and the line must start with the tool, the command and the
    // input path; rfind at position 0 is a starts-with test.
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << c.name << ": " << o.err;
    EXPECT_EQ(o.err.rfind("upkit: expand: " + in.string() + ": ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(c.reason), std::string::npos) << c.name << ": " << o.err;
    // A refused input must leave no output file, and removing each input keeps the final listing
    // empty.
    EXPECT_FALSE(fs::exists(dir_ / "out")) << c.name;
    fs::remove(in);
  }
  EXPECT_TRUE(Listing().empty());
}

TEST_F(UpkitCodec, FailedExpandLeavesAnExistingOutputAlone) {
  // Big enough that output is written out before the damage is found.
  std::mt19937 rng(3);
  // 3 MiB of values 0 to 4 compress well yet expand to plenty of output; cutting 1000 bytes from
  // the end damages only the tail.
  Bytes data(3 << 20);
  for (auto& b : data) b = static_cast<uint8_t>(rng() % 5);
  WriteFile(dir_ / "data", data);
  ASSERT_EQ(RunProgram({upkit_, "compress", (dir_ / "data").string(), (dir_ / "data.sz").string()}).status, 0);
  Bytes packed = ReadFile(dir_ / "data.sz");
  packed.resize(packed.size() - 1000);
  WriteFile(dir_ / "cut.sz", packed);
  WriteFile(dir_ / "out", Str("previous"));
  const Outcome o = RunProgram({upkit_, "expand", (dir_ / "cut.sz").string(), (dir_ / "out").string()});
  EXPECT_EQ(o.status, 1) << o.err;
  // The earlier contents survive, and the listing shows no temporary file beside the four
  // expected.
  EXPECT_EQ(ReadFile(dir_ / "out"), Str("previous"));
  EXPECT_EQ(Listing(), (std::vector<std::string>{"cut.sz", "data", "data.sz", "out"}));
}

TEST_F(UpkitCodec, UsageAndUnreadableInput) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const std::string missing = (dir_ / "missing").string();
  const std::string out = (dir_ / "out").string();
  // Usage errors and inputs that are missing or a directory exit with 2, unlike the status 1 for
  // damaged data; the listing check afterwards shows that no output was created.
  const Case cases[] = {
      {{"expand"}, 2, "usage"},
      {{"expand", "a"}, 2, "usage"},
      {{"expand", "a", "b", "c"}, 2, "usage"},
      {{"compress", "a"}, 2, "usage"},
      {{"expand", missing, out}, 2, "cannot open"},
      {{"compress", missing, out}, 2, "cannot open"},
      {{"expand", dir_.string(), out}, 2, "is a directory"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {upkit_};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const Outcome o = RunProgram(argv);
    // The first argument and the argument count identify the failing case.
    EXPECT_EQ(o.status, c.status) << c.args[0] << " " << c.args.size();
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
  }
  EXPECT_TRUE(Listing().empty());
}

TEST_F(UpkitCodec, CompressAndExpandAgreeWithThePeerTools) {
  if (!HasTool("/usr/bin/msexpand") || !HasTool("/usr/bin/mscompress")) {
    GTEST_SKIP() << "msexpand/mscompress are not installed (Debian package mscompress)";
  }
  std::string text;
  // Line numbers repeat every 977 lines, giving the text long matches, until it passes 200000
  // bytes.
  for (int i = 0; text.size() < 200000; ++i) text += "line " + std::to_string(i % 977) + " of the log\n";
  WriteFile(dir_ / "log.txt", Str(text));
  // Ours compresses, msexpand expands.
  ASSERT_EQ(RunProgram({upkit_, "compress", (dir_ / "log.txt").string(), (dir_ / "log.sz").string()}).status, 0);
  // msexpand reads log.sz on stdin and writes log.msx on stdout.
  ASSERT_EQ(RunProgram({"/usr/bin/msexpand"}, dir_ / "log.sz", dir_ / "log.msx").status, 0);
  EXPECT_EQ(ReadFile(dir_ / "log.msx"), Str(text));
  // mscompress compresses, ours expands.
  ASSERT_EQ(RunProgram({"/usr/bin/mscompress", (dir_ / "log.txt").string()}).status, 0);
  // mscompress has written its result next to the input as log.txt_; a clean expand prints nothing
  // to stderr.
  const Outcome o = RunProgram({upkit_, "expand", (dir_ / "log.txt_").string(), (dir_ / "log.out").string()});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(o.err.empty()) << o.err;
  EXPECT_EQ(ReadFile(dir_ / "log.out"), Str(text));
  // Expanding in place replaces the file only once it is whole.
  ASSERT_EQ(RunProgram({upkit_, "expand", (dir_ / "log.sz").string(), (dir_ / "log.sz").string()}).status, 0);
  EXPECT_EQ(ReadFile(dir_ / "log.sz"), Str(text));
}

}  // namespace

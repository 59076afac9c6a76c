// The SZDD codec against peers written elsewhere: files made by mscompress
// expand with ours byte for byte, and files made by ours expand with msexpand
// and with libmspack.
#include <gtest/gtest.h>
#include <mspack.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "formats/szdd.h"
#include "formats/szdd_encoder.h"
#include "tests/support/host_process.h"

namespace formats::szdd {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Returns the full path of program on PATH, or "" when it is not installed.
std::string FindTool(const std::string& program) {
  // With PATH unset the search falls back to "/usr/bin:/bin". The loop runs while start is at most
  // the length so the segment after the last colon is tried too: for "/a:/b" the first pass takes
  // "/a" and moves start to 3, the second takes "/b" and leaves start at 6, which ends it. The
  // first candidate this process may execute wins.
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return "";
}

// Runs argv in dir with stdin and stdout redirected from and to the given
// files when not empty; returns the exit status, or -1 when it did not exit.
int RunProgram(const std::vector<std::string>& argv, const fs::path& dir, const fs::path& in = {},
               const fs::path& out = {}) {
  return testsupport::RunTool(argv, {.stdinFrom = in, .stdoutTo = out, .workDir = dir}).status;
}

// A file that cannot be opened gives an empty vector, which WineCode relies on to move to the next
// candidate.
Bytes ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& p, const Bytes& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// mkdtemp fills in the XXXXXX in place; when it fails path_ stays empty, which the first test
// asserts against, and the destructor then removes nothing. Errors while removing are ignored.
class TempDir {
 public:
  TempDir() {
    std::string templ = (fs::temp_directory_path() / "szdd-interop-XXXXXX").string();
    if (mkdtemp(templ.data())) path_ = templ;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The same seed always gives the same bytes; each byte is the low eight bits of one generator
// output, so the data barely compresses.
Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// Words from the list joined by spaces, with a CRLF when the column count passes 70 or, by chance,
// one time in thirteen. The column grows by 8 per word whatever its length, so without the chance
// break a line ends after nine words (72). The string is then cut to exactly n bytes, possibly
// mid-word.
Bytes Text(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"session", "closed", "write", "verify", "the", "disc",
                                       "buffer", "under", "run", "protect", "of", "image",
                                       "label", "speed", "track", "and", "a", "data"};
  std::mt19937 rng(seed);
  std::string s;
  int col = 0;
  while (s.size() < n) {
    s += kWords[rng() % std::size(kWords)];
    col += 8;
    if (col > 70 || rng() % 13 == 0) {
      s += "\r\n";
      col = 0;
    } else {
      s += ' ';
    }
  }
  s.resize(n);
  return Bytes(s.begin(), s.end());
}

// Up to n bytes of the executables Wine ships, for realistic machine code;
// empty when none are installed.
Bytes WineCode(size_t n) {
  // The first file found, trying the folders and then the names in this order, is used, cut to n
  // bytes.
  for (const char* dir : {"/usr/lib/i386-linux-gnu/wine/i386-windows",
                          "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"}) {
    for (const char* name : {"comctl32.dll", "kernelbase.dll", "user32.dll"}) {
      Bytes b = ReadFile(fs::path(dir) / name);
      if (!b.empty()) {
        if (b.size() > n) b.resize(n);
        return b;
      }
    }
  }
  return {};
}

struct Sample {
  std::string name;
  Bytes data;
  bool typical;  // text or code: ours must be strictly smaller than mscompress
};

// Inputs from 18 bytes up: mscompress 0.4 writes wrong data for inputs of 1
// to 15 bytes (msexpand cannot restore them either).
std::vector<Sample> Samples() {
  // Each name is used both for the files written in the temp folder and in the failure messages.
  std::vector<Sample> s = {
      {"text18", Text(18, 1), false},
      {"text100", Text(100, 2), false},
      {"text4096", Text(4096, 3), true},
      {"text4097", Text(4097, 4), true},
      {"text300k", Text(300000, 5), true},
      {"random50k", RandomBytes(50000, 6), false},
      {"zeros100k", Bytes(100000, 0), false},
      {"spaces5k", Bytes(5000, ' '), false},
  };
  // The code sample is added only when Wine's libraries are present, so the set can differ between
  // machines.
  Bytes code = WineCode(600000);
  if (!code.empty()) s.push_back({"code", std::move(code), true});
  return s;
}

TEST(SzddInterop, MscompressFilesExpandWithOurs) {
  const std::string mscompress = FindTool("mscompress");
  if (mscompress.empty()) GTEST_SKIP() << "mscompress is not installed (Debian package mscompress)";
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  for (const Sample& s : Samples()) {
    WriteFile(dir.path() / s.name, s.data);
    // mscompress runs in the temp folder and writes its output under the input name with an
    // underscore appended.
    ASSERT_EQ(RunProgram({mscompress, s.name}, dir.path()), 0) << s.name;
    const Bytes packed = ReadFile(dir.path() / (s.name + "_"));
    // The same file is checked twice: expanded whole, then streamed in 1000-byte pieces with the
    // last one shorter (2500 bytes go in as 1000, 1000, 500), so tokens can straddle Feed calls.
    const Expanded e = Expand(packed, Policy::kStrict);
    EXPECT_EQ(e.result.status, Status::kComplete) << s.name;
    EXPECT_TRUE(e.bytes == s.data) << s.name;
    Bytes streamed;
    // The sink appends each block and returns true.
    StreamDecoder d(Policy::kStrict, [&](std::span<const uint8_t> b) {
      streamed.insert(streamed.end(), b.begin(), b.end());
      return true;
    });
    for (size_t i = 0; i < packed.size(); i += 1000) {
      d.Feed(std::span<const uint8_t>(packed).subspan(i, std::min<size_t>(1000, packed.size() - i)));
    }
    // Finish gives the stream's final status once the last piece is in.
    EXPECT_EQ(d.Finish().status, Status::kComplete) << s.name;
    EXPECT_TRUE(streamed == s.data) << s.name;
  }
}

TEST(SzddInterop, MscompressEmptyFileCarriesAStrayLiteral) {
  const std::string mscompress = FindTool("mscompress");
  if (mscompress.empty()) GTEST_SKIP() << "mscompress is not installed (Debian package mscompress)";
  TempDir dir;
  WriteFile(dir.path() / "empty", {});
  ASSERT_EQ(RunProgram({mscompress, "empty"}, dir.path()), 0);
  const Bytes packed = ReadFile(dir.path() / "empty_");
  // Strict refuses it; the system library writes the stray 0x00.
  EXPECT_EQ(Expand(packed, Policy::kStrict).result.status, Status::kLongerThanHeader);
  const Expanded compat = Expand(packed, Policy::kSystemCompatible);
  EXPECT_EQ(compat.bytes, Bytes{0x00});
}

TEST(SzddInterop, OurFilesExpandWithMsexpand) {
  const std::string msexpand = FindTool("msexpand");
  if (msexpand.empty()) GTEST_SKIP() << "msexpand is not installed (Debian package mscompress)";
  TempDir dir;
  std::vector<Sample> samples = Samples();
  // Empty and one-byte inputs are added only here, since the shared samples start at 18 bytes;
  // files our encoder makes for them must still restore with msexpand.
  samples.push_back({"empty", {}, false});
  samples.push_back({"one", {'x'}, false});
  for (const Sample& s : samples) {
    Bytes packed;
    ASSERT_EQ(Compress(s.data, &packed), CompressStatus::kOk);
    const fs::path in = dir.path() / (s.name + ".szdd");
    const fs::path out = dir.path() / (s.name + ".out");
    WriteFile(in, packed);
    // msexpand reads the packed file on stdin and writes the expansion to stdout.
    ASSERT_EQ(RunProgram({msexpand}, dir.path(), in, out), 0) << s.name;
    EXPECT_TRUE(ReadFile(out) == s.data) << s.name;
  }
}

TEST(SzddInterop, OurFilesExpandWithLibmspack) {
  // One decompressor serves every sample; each header opened is closed before the next, and the
  // decompressor is destroyed after the loop.
  msszdd_decompressor* d = mspack_create_szdd_decompressor(nullptr);
  ASSERT_NE(d, nullptr);
  TempDir dir;
  std::vector<Sample> samples = Samples();
  samples.push_back({"empty", {}, false});
  samples.push_back({"one", {'x'}, false});
  for (const Sample& s : samples) {
    Bytes packed;
    ASSERT_EQ(Compress(s.data, &packed), CompressStatus::kOk);
    const fs::path in = dir.path() / (s.name + ".szdd");
    const fs::path out = dir.path() / (s.name + ".out");
    WriteFile(in, packed);
    msszddd_header* h = d->open(d, const_cast<char*>(in.c_str()));
    ASSERT_NE(h, nullptr) << s.name << ": error " << d->last_error(d);
    // The header must report the normal format and the uncompressed length our encoder wrote.
    EXPECT_EQ(h->format, MSSZDD_FMT_NORMAL) << s.name;
    EXPECT_EQ(h->length, static_cast<off_t>(s.data.size())) << s.name;
    EXPECT_EQ(d->extract(d, h, const_cast<char*>(out.c_str())), MSPACK_ERR_OK) << s.name;
    d->close(d, h);
    EXPECT_TRUE(ReadFile(out) == s.data) << s.name;
  }
  mspack_destroy_szdd_decompressor(d);
}

TEST(SzddInterop, OursIsNoLargerThanMscompress) {
  const std::string mscompress = FindTool("mscompress");
  if (mscompress.empty()) GTEST_SKIP() << "mscompress is not installed (Debian package mscompress)";
  TempDir dir;
  for (const Sample& s : Samples()) {
    WriteFile(dir.path() / s.name, s.data);
    ASSERT_EQ(RunProgram({mscompress, s.name}, dir.path()), 0) << s.name;
    const size_t theirs = fs::file_size(dir.path() / (s.name + "_"));
    Bytes ours;
    ASSERT_EQ(Compress(s.data, &ours), CompressStatus::kOk);
    // Typical samples must beat mscompress outright; the rest, such as random data or short text,
    // need only tie it.
    if (s.typical) {
      EXPECT_LT(ours.size(), theirs) << s.name;
    } else {
      EXPECT_LE(ours.size(), theirs) << s.name;
    }
  }
}

}  // namespace
}  // namespace formats::szdd

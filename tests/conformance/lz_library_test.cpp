// Expansion through the system's LZ32.DLL (the real one under Wine, the
// simulated one on the host): the same SZDD inputs give the same bytes.
#include <algorithm>
#include <string>
#include <vector>

#include "package/lz_library.h"
#include "package/szdd.h"
#include "package/szdd_encoder.h"
#include "platform/files.h"
#include "tests/conformance/support.h"

namespace {

using conformance::PlatformTest;
using Bytes = std::vector<std::uint8_t>;

Bytes Compressed(const Bytes& plain) {
  Bytes out;
  EXPECT_EQ(package::szdd::Compress(plain, &out), package::szdd::CompressStatus::kOk);
  return out;
}

// Deterministic pseudo-random bytes.
Bytes Noise(std::size_t n, std::uint32_t seed) {
  Bytes out(n);
  for (auto& b : out) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(seed >> 24);
  }
  return out;
}

class LzLibraryTest : public PlatformTest {
 protected:
  // Writes input to the scratch folder, expands it, and returns whether the
  // expansion succeeded; *out receives the destination's bytes.
  bool Expand(const Bytes& input, Bytes* out) {
    const std::string dir = Scratch();
    const std::string src = dir + "in.bin";
    const std::string dst = dir + "out.bin";
    EXPECT_TRUE(WriteFileBytes(src, input));
    Track(dst);
    package::LzLibrary lz;
    const bool ok = lz.ExpandFile(dst.c_str(), src.c_str());
    *out = ReadFileBytes(dst);
    return ok;
  }
};

struct Sample {
  const char* what;
  Bytes plain;
};

TEST_F(LzLibraryTest, ExpandsWhatOurEncoderMakes) {
  Bytes text;
  for (int i = 0; i < 2000; ++i) {
    const std::string line = "line " + std::to_string(i % 37) + " of the change history\r\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  Bytes wrapping;  // repeats with a period close to the window, so matches wrap it
  const Bytes period = Noise(4000, 7);
  for (int i = 0; i < 5; ++i) wrapping.insert(wrapping.end(), period.begin(), period.end());
  const Sample samples[] = {
      {"empty", {}},
      {"one byte", {0x41}},
      {"exactly one window", Noise(4096, 1)},
      {"leading spaces match the initial window", Bytes(300, ' ')},
      {"text", text},
      {"matches that wrap the window", wrapping},
      {"incompressible", Noise(70000, 3)},
  };
  for (const auto& s : samples) {
    Bytes out;
    EXPECT_TRUE(Expand(Compressed(s.plain), &out)) << s.what;
    EXPECT_EQ(out, s.plain) << s.what;
  }
}

TEST_F(LzLibraryTest, ExpandsThePackagePayload) {
  const Bytes payload = conformance::ReadHostFile(conformance::PackageDir() + "/0000.BIN");
  ASSERT_GT(payload.size(), package::szdd::kHeaderSize);
  Bytes out;
  ASSERT_TRUE(Expand(payload, &out));
  package::szdd::Header header;
  ASSERT_EQ(package::szdd::ParseHeader(payload, &header), package::szdd::HeaderStatus::kOk);
  EXPECT_EQ(out.size(), header.expanded_size);
}

TEST_F(LzLibraryTest, MissingSourceOrDestinationFolderFails) {
  const std::string dir = Scratch();
  Track(dir + "out.bin");
  package::LzLibrary lz;
  // The library itself copies "nothing" from a source it could not open and
  // calls that a success; the updater must not.
  EXPECT_FALSE(lz.ExpandFile((dir + "out.bin").c_str(), (dir + "absent.bin").c_str()));
  EXPECT_EQ(platform::GetFileAttributesA((dir + "out.bin").c_str()), platform::kInvalidFileAttributes)
      << "nothing is created for a missing source";
  ASSERT_TRUE(WriteFileBytes(dir + "in.bin", Compressed({1, 2, 3})));
  EXPECT_FALSE(lz.ExpandFile((dir + "no\\out.bin").c_str(), (dir + "in.bin").c_str()));
  EXPECT_FALSE(lz.ExpandFile(nullptr, (dir + "in.bin").c_str()));
  EXPECT_FALSE(lz.ExpandFile((dir + "out.bin").c_str(), nullptr));
}

TEST_F(LzLibraryTest, PathsLongerThanTheLibraryBuffersAreRefused) {
  const std::string dir = Scratch();
  ASSERT_TRUE(WriteFileBytes(dir + "in.bin", Compressed({1, 2, 3})));
  const std::string longName = dir + std::string(300, 'x');
  package::LzLibrary lz;
  EXPECT_FALSE(lz.ExpandFile(longName.c_str(), (dir + "in.bin").c_str()));
  EXPECT_FALSE(lz.ExpandFile((dir + "out.bin").c_str(), longName.c_str()));
}

TEST_F(LzLibraryTest, LoadsOnceAndUnloads) {
  package::LzLibrary lz;
  EXPECT_FALSE(lz.IsLoaded());
  ASSERT_TRUE(lz.EnsureLoaded());
  EXPECT_TRUE(lz.IsLoaded());
  EXPECT_TRUE(lz.EnsureLoaded());
  lz.Unload();
  EXPECT_FALSE(lz.IsLoaded());
}

}  // namespace

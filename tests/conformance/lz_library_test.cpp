// Expansion through the system's LZ32.DLL (the real one under Wine, the
// simulated one on the host): the same SZDD inputs give the same bytes.
#include <algorithm>
#include <string>
#include <vector>

#include "package/lz_library.h"
#include "formats/szdd.h"
#include "formats/szdd_encoder.h"
#include "platform/files.h"
#include "platform/library.h"
#include "tests/conformance/support.h"

namespace {

using conformance::PlatformTest;
using Bytes = std::vector<std::uint8_t>;

Bytes Compressed(const Bytes& plain) {
  Bytes out;
  // EXPECT rather than ASSERT because a gtest ASSERT cannot return from a function that yields a
  // value; if compression fails, the test goes on with whatever out holds and the comparison that
  // follows reports the mismatch.
  EXPECT_EQ(formats::szdd::Compress(plain, &out), formats::szdd::CompressStatus::kOk);
  return out;
}

// Deterministic pseudo-random bytes.
Bytes Noise(std::size_t n, std::uint32_t seed) {
  Bytes out(n);
  for (auto& b : out) {
    // A linear congruential step. Taking the top byte avoids the short cycles of this generator's
    // low bits. The same seed always gives the same bytes, so a failing sample can be reproduced.
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(seed >> 24);
  }
  return out;
}

// Each test gets its own scratch folder from PlatformTest. Expand writes the input there and reads
// back whatever the expansion left at the destination.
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
    // ExpandFile takes the destination first and the source second. The output is read back even
    // when ok is false, so a caller can see what a failed expansion left behind.
    const bool ok = lz.ExpandFile(dst.c_str(), src.c_str());
    *out = ReadFileBytes(dst);
    return ok;
  }
};

// A plain input paired with a label that gtest prints next to any failure.
struct Sample {
  const char* what;
  Bytes plain;
};

TEST_F(LzLibraryTest, ExpandsWhatOurEncoderMakes) {
  Bytes text;
  // 2000 lines that cycle through only 37 distinct numbers. The text repeats heavily, so the
  // encoder emits many long back-references.
  for (int i = 0; i < 2000; ++i) {
    const std::string line = "line " + std::to_string(i % 37) + " of the change history\r\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  Bytes wrapping;  // repeats with a period close to the window, so matches wrap it
  const Bytes period = Noise(4000, 7);
  for (int i = 0; i < 5; ++i) wrapping.insert(wrapping.end(), period.begin(), period.end());
  // Edge sizes and shapes. "empty" and "one byte" test the smallest streams, and 4096 is the size
  // of the SZDD window. 300 spaces can match the window's space-filled start. 70000 noise bytes
  // give mostly literals across many flag groups.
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
    // Every sample goes through our own encoder and then the library. Expansion must succeed and
    // return the original bytes exactly.
    EXPECT_TRUE(Expand(Compressed(s.plain), &out)) << s.what;
    EXPECT_EQ(out, s.plain) << s.what;
  }
}

TEST_F(LzLibraryTest, ExpandsThePackagePayload) {
  const Bytes payload = conformance::ReadHostFile(conformance::PackageDir() + "/0000.BIN");
  // The payload must be longer than a bare header, so it holds compressed data to expand.
  ASSERT_GT(payload.size(), formats::szdd::kHeaderSize);
  Bytes out;
  ASSERT_TRUE(Expand(payload, &out));
  formats::szdd::Header header;
  ASSERT_EQ(formats::szdd::ParseHeader(payload, &header), formats::szdd::HeaderStatus::kOk);
  // The expansion must yield exactly the size that the payload's own header declares.
  EXPECT_EQ(out.size(), header.expanded_size);
}

// Builds a 14-byte SZDD header. The mode byte sits at offset 8; 'A' is the mode the tests accept
// and any other is refused. The expanded size follows in little-endian order: for example,
// Header(3) ends 03 00 00 00.
Bytes Header(std::uint32_t size, std::uint8_t mode = 'A') {
  Bytes h = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, mode, 0};
  for (int i = 0; i < 4; ++i) h.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
  return h;
}

Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One damaged or edge-case input, whether the updater's expansion should succeed, and what it must
// produce when it does.
struct Damaged {
  const char* what;
  Bytes input;
  bool expands;
  Bytes output;  // checked when the expansion succeeds
};

// The system library ignores the header's size and drops what it cannot
// decode; the updater only accepts an expansion that gives exactly the size
// the header promises, so a damaged payload never becomes an installed file.
TEST_F(LzLibraryTest, OnlyACompleteExpansionCounts) {
  // Flag byte 0x07 has its three low bits set, so the three bytes after it are literals. This
  // gives exactly the three bytes that Header(3) promises.
  const Bytes abc = Join(Header(3), {0x07, 'a', 'b', 'c'});
  // Several of these inputs also appear in the system-library table below. There the library
  // returns partial output, but here each one must fail. A header-only file with size 0 succeeds
  // and yields nothing. A file without the SZDD signature is copied unchanged.
  const Damaged cases[] = {
      {"complete", abc, true, {'a', 'b', 'c'}},
      {"header only, size 0", Header(0), true, {}},
      {"header only, size 100", Header(100), false, {}},
      {"data ends before the header's size", Join(Header(5), {0x07, 'a', 'b', 'c'}), false, {}},
      {"data longer than the header's size", Join(Header(2), {0x07, 'a', 'b', 'c'}), false, {}},
      {"match missing its second byte", Join(Header(5), {0x03, 'a', 'b', 0xF0}), false, {}},
      {"empty file with a stray literal", Join(Header(0), {0x01, 0x00}), false, {}},
      {"unknown compression mode", Join(Header(3, 'B'), {0x07, 'a', 'b', 'c'}), false, {}},
      {"header cut short", Bytes{'S', 'Z', 'D', 'D', 0x88, 0xF0}, false, {}},
      {"not compressed: copied as it is", Bytes{'p', 'l', 'a', 'i', 'n', 0, 1}, true,
       Bytes{'p', 'l', 'a', 'i', 'n', 0, 1}},
  };
  for (const auto& c : cases) {
    Bytes out;
    EXPECT_EQ(Expand(c.input, &out), c.expands) << c.what;
    if (c.expands) EXPECT_EQ(out, c.output) << c.what;
  }
}

// The system library itself, asked directly: what it writes and returns for
// damaged input. The simulated library must answer the same.
TEST_F(LzLibraryTest, SystemLibraryCopiesWhatItCanDecode) {
  char system[platform::kMaxPath] = {};
  ASSERT_GT(platform::GetSystemDirectoryA(system, sizeof system), 0u);
  // The library is loaded by full path from the system directory, so this test exercises the
  // system's own LZ32.DLL and not some other copy on the search path.
  platform::LibraryHandle lib(platform::LoadLibraryA((std::string(system) + "\\LZ32.DLL").c_str()));
  ASSERT_TRUE(lib.IsValid());
  auto open = platform::GetProc<package::LzLibrary::LzOpenFileAFn>(lib.Get(), "LZOpenFileA");
  auto copy = platform::GetProc<package::LzLibrary::LzCopyFn>(lib.Get(), "LZCopy");
  auto close = platform::GetProc<package::LzLibrary::LzCloseFn>(lib.Get(), "LZClose");
  ASSERT_TRUE(open && copy && close);
  struct Row {
    const char* what;
    Bytes input;
    long result;
    Bytes output;
  };
  // result is LZCopy's return value. In every row it equals the length of output: it counts the
  // bytes the library wrote before it stopped decoding. A size-100 header with no data and an
  // unknown mode both give 0.
  const Row rows[] = {
      {"header only, size 100", Header(100), 0, {}},
      {"data ends before the header's size", Join(Header(5), {0x07, 'a', 'b', 'c'}), 3,
       {'a', 'b', 'c'}},
      {"data longer than the header's size", Join(Header(2), {0x07, 'a', 'b', 'c'}), 3,
       {'a', 'b', 'c'}},
      {"match missing its second byte", Join(Header(5), {0x03, 'a', 'b', 0xF0}), 2, {'a', 'b'}},
      {"empty file with a stray literal", Join(Header(0), {0x01, 0x00}), 1, {0x00}},
      {"match into the initial spaces", Join(Header(4), {0x01, 'x', 0xE6, 0xF0}), 4,
       {'x', ' ', ' ', ' '}},
      {"unknown compression mode", Join(Header(3, 'B'), {0x07, 'a', 'b', 'c'}), 0, {}},
      {"not compressed", Bytes{'p', 'l', 'a', 'i', 'n'}, 5, {'p', 'l', 'a', 'i', 'n'}},
  };
  const std::string dir = Scratch();
  int n = 0;
  for (const auto& r : rows) {
    const std::string src = dir + "in" + std::to_string(n) + ".bin";
    // Each row uses its own pair of files, numbered by n, so no row reads an earlier row's output.
    const std::string dst = dir + "out" + std::to_string(n++) + ".bin";
    ASSERT_TRUE(WriteFileBytes(src, r.input));
    Track(dst);
    // Copies are made because LZOpenFileA takes a non-const char pointer; s.data() gives a
    // writable buffer.
    std::string s = src, d = dst;
    platform::OfStruct of;
    // One OfStruct is reused for both opens. The source is opened for reading and the destination
    // is created.
    const int in = open(s.data(), &of, platform::kOfRead);
    const int out = open(d.data(), &of, platform::kOfCreate);
    // A negative handle means the open failed, and copying from it would be meaningless.
    ASSERT_GE(in, 0) << r.what;
    ASSERT_GE(out, 0) << r.what;
    EXPECT_EQ(copy(in, out), r.result) << r.what;
    // Both handles are closed before the destination is read back, so the file is no longer held
    // open.
    close(in);
    close(out);
    EXPECT_EQ(ReadFileBytes(dst), r.output) << r.what;
  }
}

TEST_F(LzLibraryTest, MissingSourceOrDestinationFolderFails) {
  const std::string dir = Scratch();
  Track(dir + "out.bin");
  package::LzLibrary lz;
  // The library itself copies "nothing" from a source it could not open and
  // calls that a success; the updater must not.
  EXPECT_FALSE(lz.ExpandFile((dir + "out.bin").c_str(), (dir + "absent.bin").c_str()));
  // A missing source must not leave an empty destination file behind.
  EXPECT_EQ(platform::GetFileAttributesA((dir + "out.bin").c_str()), platform::kInvalidFileAttributes)
      << "nothing is created for a missing source";
  ASSERT_TRUE(WriteFileBytes(dir + "in.bin", Compressed({1, 2, 3})));
  // The folder "no" does not exist in the scratch folder, so the destination cannot be created.
  // The next two calls check that a null path on either side is refused.
  EXPECT_FALSE(lz.ExpandFile((dir + "no\\out.bin").c_str(), (dir + "in.bin").c_str()));
  EXPECT_FALSE(lz.ExpandFile(nullptr, (dir + "in.bin").c_str()));
  EXPECT_FALSE(lz.ExpandFile((dir + "out.bin").c_str(), nullptr));
}

TEST_F(LzLibraryTest, PathsLongerThanTheLibraryBuffersAreRefused) {
  const std::string dir = Scratch();
  ASSERT_TRUE(WriteFileBytes(dir + "in.bin", Compressed({1, 2, 3})));
  // A single 300-character name pushes the whole path past the library's fixed path buffers,
  // whichever side it is on.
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
  // EnsureLoaded can be called again once loaded and still reports success; Unload then returns
  // the object to the not-loaded state.
  EXPECT_TRUE(lz.EnsureLoaded());
  lz.Unload();
  EXPECT_FALSE(lz.IsLoaded());
}

}  // namespace

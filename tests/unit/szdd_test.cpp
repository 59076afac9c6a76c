// Tests of the SZDD codec: header, decoder findings under both policies,
// streaming, and the encoder's round trips and size bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "formats/szdd.h"
#include "formats/szdd_encoder.h"

namespace formats::szdd {
namespace {

using Bytes = std::vector<uint8_t>;

// The string's characters as bytes, with no terminator.
Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Joins the parts in order into one buffer.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A header written out byte by byte, independent of WriteHeader.
Bytes Hdr(uint32_t size, uint8_t mode = 'A', uint8_t last = 0) {
  // Fourteen bytes: eight magic bytes, the mode byte, the last-character byte, then the expanded
  // size as 32 bits little-endian.
  return {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, mode, last,
          static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
          static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
}

// The two bytes of a match token.
Bytes M(uint32_t window_pos, uint32_t len) {
  // The first byte is the low eight bits of the window position; the second holds bits 8 to 11 of
  // the position in its high nibble and the length minus 3 in its low nibble, so lengths run from
  // 3 to 18. M(4078, 5) gives 0xEE and 0xF2.
  return {static_cast<uint8_t>(window_pos),
          static_cast<uint8_t>(((window_pos >> 4) & 0xF0) | (len - 3))};
}

// One flag byte: bit 0 governs the first token after it, and a set bit means a literal, a clear
// bit a two-byte match.
Bytes F(uint8_t flag) { return {flag}; }

// The first n bytes of b; n must not exceed b.size().
Bytes Prefix(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + n); }

// Token data decoded the plainest way: a 4096-byte ring of spaces written
// from 4096 - 16, one byte at a time, until the data runs out; a match cut
// off by the end is dropped. Shares no code with the codec.
Bytes ReferenceDecode(const Bytes& data) {
  std::array<uint8_t, 4096> ring;
  // The window starts out as all spaces, so early matches can copy spaces never written by the
  // data.
  ring.fill(' ');
  // The write position starts 16 bytes before the end of the window, at 4080.
  uint32_t w = 4096 - 16;
  Bytes out;
  size_t i = 0;
  while (i < data.size()) {
    const uint8_t flag = data[i++];
    // Bits are read low to high, and the loop also stops mid-group when data ends, so a trailing
    // flag byte with nothing after it adds no output.
    for (int bit = 0; bit < 8 && i < data.size(); ++bit) {
      if (flag & (1 << bit)) {
        out.push_back(data[i]);
        ring[w] = data[i++];
        w = (w + 1) % 4096;
      } else {
        // A match needs two bytes; with one or none left it is dropped and decoding stops.
        if (i + 1 >= data.size()) return out;
        // The 12-bit position takes its low byte from the first byte and its high nibble from the
        // second, as M builds it.
        uint32_t pos = data[i] | ((data[i + 1] & 0xF0) << 4);
        const uint32_t len = (data[i + 1] & 0x0F) + 3;
        i += 2;
        for (uint32_t k = 0; k < len; ++k) {
          // Each byte is read from the ring before being written back, so a match that overlaps
          // its own output, or names the write position itself, repeats bytes it has just
          // produced.
          const uint8_t c = ring[pos];
          out.push_back(c);
          ring[w] = c;
          w = (w + 1) % 4096;
          pos = (pos + 1) % 4096;
        }
      }
    }
  }
  return out;
}

// Fixed by the seed, so any failure reproduces.
Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// Text of a small vocabulary so the encoder finds many matches; sentences of 3 to 11 words end in
// a full stop and CR LF about one time in four, otherwise in a comma and space, and the result is
// cut to exactly n bytes.
Bytes GeneratedText(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"update", "disc", "writer", "the", "of", "drive",
                                       "burn", "session", "image", "track", "speed", "a",
                                       "layer", "buffer", "verify", "copy", "label", "and"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) {
    const int words = 3 + static_cast<int>(rng() % 9);
    for (int w = 0; w < words; ++w) {
      if (w) s += ' ';
      s += kWords[rng() % std::size(kWords)];
    }
    s += (rng() % 4 == 0) ? ".\r\n" : ", ";
  }
  s.resize(n);
  return B(s);
}

Bytes CompressOrDie(const Bytes& data) {
  Bytes out;
  // A failed compress is recorded as a test failure, yet the function still returns whatever out
  // holds.
  EXPECT_EQ(Compress(data, &out), CompressStatus::kOk);
  return out;
}

// Decodes file through StreamDecoder fed in pieces of `piece` bytes.
Expanded StreamExpand(const Bytes& file, Policy policy, size_t piece, size_t chunk = 4096) {
  Expanded e;
  // The sink appends every span the decoder hands over and always accepts it; chunk is passed to
  // the decoder unchanged.
  StreamDecoder d(policy, [&](std::span<const uint8_t> s) {
    e.bytes.insert(e.bytes.end(), s.begin(), s.end());
    return true;
  }, chunk);
  // The last piece is shorter when the size is not a multiple of piece; Finish reports the outcome
  // once every byte is fed.
  for (size_t i = 0; i < file.size(); i += piece) {
    d.Feed(std::span<const uint8_t>(file).subspan(i, std::min(piece, file.size() - i)));
  }
  e.result = d.Finish();
  return e;
}

// ---------------------------------------------------------------- header

TEST(SzddHeader, ParseReportsEachProblem) {
  struct Case {
    const char* name;
    Bytes bytes;
    HeaderStatus want;
  };
  // "hi" already disagrees with the magic and gets kBadMagic, while nine bytes that agree get
  // kTooShort, so wrong bytes outrank missing ones. Fourteen bytes are the minimum, and only an
  // uppercase 'A' is an accepted mode.
  const Case cases[] = {
      {"valid", Hdr(5), HeaderStatus::kOk},
      {"valid with data after", Cat({Hdr(5), B("xyz")}), HeaderStatus::kOk},
      {"empty", {}, HeaderStatus::kTooShort},
      {"magic and mode only", Prefix(Hdr(5), 9), HeaderStatus::kTooShort},
      {"one byte short", Prefix(Hdr(5), 13), HeaderStatus::kTooShort},
      {"plain text", B("hello, plain file\r\n"), HeaderStatus::kBadMagic},
      {"short plain text", B("hi"), HeaderStatus::kBadMagic},
      {"last magic byte wrong", {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x34, 'A', 0, 5, 0, 0, 0},
       HeaderStatus::kBadMagic},
      {"other LZ variant magic", {'K', 'W', 'A', 'J', 0x88, 0xF0, 0x27, 0xD1, 0, 0, 0, 0, 0, 0},
       HeaderStatus::kBadMagic},
      {"mode B", Hdr(5, 'B'), HeaderStatus::kUnknownMode},
      {"mode a", Hdr(5, 'a'), HeaderStatus::kUnknownMode},
      {"mode 0", Hdr(5, 0), HeaderStatus::kUnknownMode},
  };
  for (const Case& c : cases) {
    Header h;
    EXPECT_EQ(ParseHeader(c.bytes, &h), c.want) << c.name;
  }
}

TEST(SzddHeader, ParseReadsFieldsLittleEndian) {
  Header h;
  // 0x04030201 is written as 01 02 03 04, and the last character 'x' stays separate from the mode.
  ASSERT_EQ(ParseHeader(Hdr(0x04030201, 'A', 'x'), &h), HeaderStatus::kOk);
  EXPECT_EQ(h.mode, 'A');
  EXPECT_EQ(h.last_char, 'x');
  EXPECT_EQ(h.expanded_size, 0x04030201u);
  // An unknown mode is reported with the fields still filled in, including the largest possible
  // size.
  ASSERT_EQ(ParseHeader(Hdr(0xFFFFFFFF, 'Q'), &h), HeaderStatus::kUnknownMode);
  EXPECT_EQ(h.mode, 'Q');
  EXPECT_EQ(h.expanded_size, 0xFFFFFFFFu);
}

TEST(SzddHeader, WriteMatchesTheByteLayout) {
  const auto h = WriteHeader(0x12345678);
  // Defaults are mode 'A' and last character 0; the size 0x12345678 appears low byte first.
  const Bytes want = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'A', 0, 0x78, 0x56, 0x34, 0x12};
  EXPECT_EQ(Bytes(h.begin(), h.end()), want);
  // The second argument lands in byte 9, the last-character slot.
  EXPECT_EQ(WriteHeader(7, 'L')[9], 'L');
}

// ---------------------------------------------------------------- decoder

// Hand-built files, each with the strict finding and the bytes LZCopy wrote
// for it under Wine (the kSystemCompatible output).
struct DamageCase {
  const char* name;
  Bytes file;
  Status status;
  // Expected under the compatible policy always, and under the strict policy only when status is
  // kComplete.
  Bytes lz32_output;
};

std::vector<DamageCase> DamageCases() {
  // Output equal to the header's size gives kComplete, fewer gives kEndsEarly, more gives
  // kLongerThanHeader, and a token missing a byte gives kEndsInsideToken unless the size was
  // already reached. In "match cut after a match", ab lands at 4080 and 4081, then M(4078, 5)
  // copies two spaces, a, b and its own first space, giving "ab  ab " before the last match lacks
  // its second byte.
  return {
      {"valid literals", Cat({Hdr(5), F(0x1F), B("hello")}), Status::kComplete, B("hello")},
      {"header only, size 0", Hdr(0), Status::kComplete, {}},
      {"header only, size 100", Hdr(100), Status::kEndsEarly, {}},
      {"data shorter than header", Cat({Hdr(10), F(0x1F), B("abcde")}), Status::kEndsEarly,
       B("abcde")},
      {"data longer than header", Cat({Hdr(3), F(0x1F), B("abcde")}),
       Status::kLongerThanHeader, B("abcde")},
      {"size 0 with data", Cat({Hdr(0), F(0xFF), B("abcdefgh"), F(0x03), B("ij")}),
       Status::kLongerThanHeader, B("abcdefghij")},
      {"match cut after its first byte", Cat({Hdr(4), F(0x03), B("ab"), Bytes{0x10}}),
       Status::kEndsInsideToken, B("ab")},
      {"match cut, header satisfied before it", Cat({Hdr(2), F(0x03), B("ab"), Bytes{0x10}}),
       Status::kLongerThanHeader, B("ab")},
      {"match cut after a match", Cat({Hdr(9), F(0x03), B("ab"), M(4078, 5), B("z")}),
       Status::kEndsInsideToken, B("ab  ab ")},
      {"literal missing after flag", Cat({Hdr(5), F(0xFF), B("abc")}), Status::kEndsEarly,
       B("abc")},
      {"flag byte alone", Cat({Hdr(5), F(0x00)}), Status::kEndsEarly, {}},
      {"stray flag byte after the end", Cat({Hdr(8), F(0xFF), B("abcdefgh"), F(0xFF)}),
       Status::kLongerThanHeader, B("abcdefgh")},
      // What mscompress 0.4 writes for an empty file.
      {"mscompress empty file", Cat({Hdr(0), Bytes{0x01, 0x00}}), Status::kLongerThanHeader,
       Bytes{0x00}},
      {"last character set", Cat({Hdr(5, 'A', 'x'), F(0x1F), B("hello")}), Status::kComplete,
       B("hello")},
      // The first output byte sits at 4080: a match from 4078 sees two
      // spaces and then that byte, and repeats them.
      {"overlapping match behind the start", Cat({Hdr(22), F(0x01), B("x"), M(4078, 18), M(4078, 3)}),
       Status::kComplete, B("x  x  x  x  x  x  x  x")},
      {"match into the initial spaces", Cat({Hdr(10), F(0x00), M(0, 10)}), Status::kComplete,
       B("          ")},
      {"match naming the write position", Cat({Hdr(18), F(0x00), M(4080, 18)}),
       Status::kComplete, Bytes(18, ' ')},
  };
}

// Strict output is all or nothing: bytes are kept only when the data matches the header exactly;
// any other finding leaves no bytes and no acceptance.
TEST(SzddDecode, StrictReportsWhatTheDataHolds) {
  for (const DamageCase& c : DamageCases()) {
    const Expanded e = Expand(c.file, Policy::kStrict);
    EXPECT_EQ(e.result.status, c.status) << c.name;
    EXPECT_EQ(e.result.accepted, c.status == Status::kComplete) << c.name;
    if (c.status == Status::kComplete) {
      EXPECT_EQ(e.bytes, c.lz32_output) << c.name;
    } else {
      EXPECT_TRUE(e.bytes.empty()) << c.name;
    }
  }
}

TEST(SzddDecode, SystemCompatibleWritesWhatLz32Wrote) {
  for (const DamageCase& c : DamageCases()) {
    const Expanded e = Expand(c.file, Policy::kSystemCompatible);
    EXPECT_EQ(e.result.status, c.status) << c.name;
    // Compatible mode accepts every case and reports exactly how many bytes it wrote. In the case
    // whose data is 01 00, flag 0x01 makes the single 0x00 a literal, so one zero byte comes out
    // though the header says 0.
    EXPECT_TRUE(e.result.accepted) << c.name;
    EXPECT_EQ(e.bytes, c.lz32_output) << c.name;
    EXPECT_EQ(e.result.produced, c.lz32_output.size()) << c.name;
  }
}

TEST(SzddDecode, SystemCompatibleHeaderProblemsFollowLz32) {
  struct Case {
    const char* name;
    Bytes file;
    Status status;
    Bytes lz32_output;
  };
  const Bytes plain = B("hello, plain file\r\n");
  const Bytes wrong_magic = Cat(
      {Bytes{'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x34, 'A', 0, 5, 0, 0, 0}, F(0x1F), B("hello")});
  const Bytes short_hdr = Prefix(Hdr(5), 13);
  const Case cases[] = {
      // Not SZDD at all: LZCopy copies the file as it is.
      {"plain file", plain, Status::kBadMagic, plain},
      {"wrong magic byte", wrong_magic, Status::kBadMagic, wrong_magic},
      {"13 bytes of header", short_hdr, Status::kTooShort, short_hdr},
      {"empty file", {}, Status::kTooShort, {}},
      // SZDD with another mode: LZCopy writes nothing and returns 0.
      {"mode B", Cat({Hdr(5, 'B'), F(0x1F), B("hello")}), Status::kUnknownMode, {}},
  };
  for (const Case& c : cases) {
    // Each file is checked under both policies and also streamed in pieces of 1, 5 and 64 bytes,
    // so a header split across Feed calls must give the same finding as one call.
    for (Policy policy : {Policy::kStrict, Policy::kSystemCompatible}) {
      const bool compat = policy == Policy::kSystemCompatible;
      const Expanded e = Expand(c.file, policy);
      EXPECT_EQ(e.result.status, c.status) << c.name;
      EXPECT_EQ(e.result.accepted, compat) << c.name;
      EXPECT_EQ(e.bytes, compat ? c.lz32_output : Bytes{}) << c.name;
      for (size_t piece : {size_t{1}, size_t{5}, size_t{64}}) {
        const Expanded s = StreamExpand(c.file, policy, piece);
        EXPECT_EQ(s.result.status, c.status) << c.name << " piece " << piece;
        EXPECT_EQ(s.result.accepted, compat) << c.name;
        EXPECT_EQ(s.bytes, compat ? c.lz32_output : Bytes{}) << c.name << " piece " << piece;
      }
    }
  }
}

TEST(SzddDecode, StreamingFindsTheSameInAnyPieces) {
  for (const DamageCase& c : DamageCases()) {
    // Pieces of 1, 2 and 3 split headers and match tokens at every offset, 7 is odd against both,
    // and 1000 exceeds every case file, feeding each in a single call.
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{1000}}) {
      const Expanded compat = StreamExpand(c.file, Policy::kSystemCompatible, piece);
      EXPECT_EQ(compat.result.status, c.status) << c.name << " piece " << piece;
      EXPECT_EQ(compat.bytes, c.lz32_output) << c.name << " piece " << piece;
      EXPECT_EQ(compat.result.produced, c.lz32_output.size()) << c.name;
      const Expanded strict = StreamExpand(c.file, Policy::kStrict, piece);
      EXPECT_EQ(strict.result.status, c.status) << c.name << " piece " << piece;
      EXPECT_EQ(strict.result.accepted, c.status == Status::kComplete) << c.name;
      if (c.status == Status::kComplete) {
        EXPECT_EQ(strict.bytes, c.lz32_output) << c.name;
      }
    }
  }
}

TEST(SzddDecode, ExpandIntoChecksTheCallersRoom) {
  const Bytes file = Cat({Hdr(8), F(0xFF), B("abcdefgh")});
  Bytes out(8, 0);
  // Strict wants room for the header's size before writing anything.
  DecodeResult r = ExpandInto(file, std::span<uint8_t>(out).first(7), Policy::kStrict);
  EXPECT_EQ(r.status, Status::kOutputTooSmall);
  EXPECT_FALSE(r.accepted);
  EXPECT_EQ(out, Bytes(8, 0));
  r = ExpandInto(file, out, Policy::kStrict);
  EXPECT_EQ(r.status, Status::kComplete);
  EXPECT_EQ(out, B("abcdefgh"));

  // Compatible mode fills what fits and says more would follow.
  const Bytes longer = Cat({Hdr(2), F(0xFF), B("abcdefgh")});
  Bytes small(5, 0);
  r = ExpandInto(longer, small, Policy::kSystemCompatible);
  EXPECT_EQ(r.status, Status::kOutputTooSmall);
  EXPECT_EQ(r.produced, 5u);
  EXPECT_EQ(small, B("abcde"));

  // A trailing flag byte adds no output, so an exact buffer is enough.
  const Bytes stray = Cat({Hdr(8), F(0xFF), B("abcdefgh"), F(0xFF)});
  std::fill(out.begin(), out.end(), 0);
  // Resets out so bytes left by the previous call cannot satisfy the comparison.
  r = ExpandInto(stray, out, Policy::kSystemCompatible);
  EXPECT_EQ(r.status, Status::kLongerThanHeader);
  EXPECT_TRUE(r.accepted);
  EXPECT_EQ(r.produced, 8u);
  EXPECT_EQ(out, B("abcdefgh"));

  // A plain file is copied verbatim in compatible mode, if it fits.
  const Bytes plain = B("plain text");
  Bytes copy(plain.size());
  r = ExpandInto(plain, copy, Policy::kSystemCompatible);
  EXPECT_EQ(r.status, Status::kBadMagic);
  EXPECT_TRUE(r.accepted);
  EXPECT_EQ(copy, plain);
  // Four bytes cannot hold the ten-byte plain copy.
  r = ExpandInto(plain, std::span<uint8_t>(copy).first(4), Policy::kSystemCompatible);
  EXPECT_EQ(r.status, Status::kOutputTooSmall);
}

TEST(SzddDecode, HugeHeaderSizeDoesNotDriveAllocation) {
  // Claims 4 GiB - 1 from three literals: refused (or decoded) without
  // trying to allocate what the header says.
  const Bytes file = Cat({Hdr(0xFFFFFFFF), F(0x07), B("abc")});
  const Expanded strict = Expand(file, Policy::kStrict);
  EXPECT_EQ(strict.result.status, Status::kEndsEarly);
  const Expanded compat = Expand(file, Policy::kSystemCompatible);
  EXPECT_EQ(compat.result.status, Status::kEndsEarly);
  // Compatible mode keeps the three decoded bytes even though the size claimed was never reached.
  EXPECT_EQ(compat.bytes, B("abc"));
}

TEST(SzddDecode, SinkRefusalStopsDecoding) {
  const Bytes file = CompressOrDie(RandomBytes(20000, 3));
  int calls = 0;
  // The sink accepts its first span and refuses the second: ++calls < 2 is true for call 1 and
  // false for call 2, and decoding stops there, as calls == 2 confirms.
  StreamDecoder d(Policy::kStrict, [&](std::span<const uint8_t>) { return ++calls < 2; }, 4096);
  bool fed = d.Feed(file);
  const DecodeResult r = d.Finish();
  EXPECT_FALSE(fed);
  EXPECT_EQ(r.status, Status::kSinkFailed);
  EXPECT_FALSE(r.accepted);
  EXPECT_EQ(calls, 2);
  // After a refusal further input is rejected and Finish keeps reporting kSinkFailed.
  EXPECT_FALSE(d.Feed(file));  // stays stopped
  EXPECT_EQ(d.Finish().status, Status::kSinkFailed);
}

TEST(SzddDecode, StrictStreamStopsAtTheFirstExcessByte) {
  // 8 bytes promised, then more tokens: strict gives up before decoding them.
  Bytes file = Cat({Hdr(8), F(0xFF), B("abcdefgh")});
  const Bytes tail = Cat({F(0xFF), B("ijklmnop")});
  StreamDecoder d(Policy::kStrict, [](std::span<const uint8_t>) { return true; });
  // The first Feed delivers exactly the promised 8 bytes and succeeds; the tail's very first byte
  // is already past the size.
  EXPECT_TRUE(d.Feed(file));
  EXPECT_FALSE(d.Feed(tail));
  EXPECT_EQ(d.Finish().status, Status::kLongerThanHeader);
}

// Random token streams: literal runs, matches at every kind of distance
// (overlapping, into the initial spaces, a full window back), long enough
// to wrap the window many times. The codec must agree with the reference.
Bytes RandomTokens(size_t groups, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes data;
  uint32_t written = 0;
  for (size_t g = 0; g < groups; ++g) {
    // About one group in four is all literals, so literal runs occur besides the random mix.
    const uint8_t flag = static_cast<uint8_t>((rng() % 4 == 0) ? 0xFF : rng());
    data.push_back(flag);
    for (int bit = 0; bit < 8; ++bit) {
      if (flag & (1 << bit)) {
        // Literals are drawn from 'a' to 'p', sixteen letters, which makes repeats common.
        data.push_back(static_cast<uint8_t>(rng() % 16 + 'a'));
        ++written;
        continue;
      }
      const uint32_t len = 3 + rng() % 16;
      // written counts output bytes, so cur is the ring's write position: after 10 bytes it is
      // 4090, after 20 it wraps to 4.
      const uint32_t cur = (4080 + written) % 4096;
      uint32_t back;
      switch (rng() % 6) {
        case 0: back = 1 + rng() % 7; break;      // short overlap
        case 1: back = 8 + rng() % 17; break;     // overlap copied in words
        case 2: back = 0; break;                  // the write position itself
        // A back of 4096 is possible here and names the write position, like case 2.
        case 3: back = 4096 - rng() % 40; break;  // far end of the window
        default: back = rng() % 4096; break;
      }
      // Adding 4096 keeps the difference non-negative before the modulo, since back never exceeds
      // 4096.
      const Bytes m = M((cur - back + 4096) % 4096, len);
      data.insert(data.end(), m.begin(), m.end());
      written += len;
    }
  }
  return data;
}

TEST(SzddDecode, AgreesWithReferenceOnRandomTokenStreams) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    // Larger seeds give longer streams, from 400 to 4800 groups, which wrap the 4096-byte window
    // many times.
    const Bytes data = RandomTokens(seed * 400, seed);
    const Bytes want = ReferenceDecode(data);
    // The header claims exactly the reference's length, so strict decoding must report kComplete.
    const Bytes file = Cat({Hdr(static_cast<uint32_t>(want.size())), data});
    const Expanded e = Expand(file, Policy::kStrict);
    ASSERT_EQ(e.result.status, Status::kComplete) << "seed " << seed;
    ASSERT_EQ(e.bytes, want) << "seed " << seed;
    Bytes into(want.size());
    ASSERT_EQ(ExpandInto(file, into, Policy::kStrict).status, Status::kComplete);
    ASSERT_EQ(into, want) << "seed " << seed;
    // The piece size 1 + 37 × seed and the chunk 4096 + seed change with each seed, moving feed
    // and output boundaries across tokens.
    const Expanded s = StreamExpand(file, Policy::kStrict, 1 + seed * 37, 4096 + seed);
    ASSERT_EQ(s.result.status, Status::kComplete) << "seed " << seed;
    ASSERT_EQ(s.bytes, want) << "seed " << seed;
  }
}

TEST(SzddDecode, TruncationAtEveryPointMatchesReference) {
  // Cutting the data anywhere: compatible output is what the reference
  // decodes from the remaining bytes; strict names the cut.
  const Bytes data = RandomTokens(40, 99);
  const Bytes full = ReferenceDecode(data);
  // Cuts run from 0 to one byte short of the whole, and every byte after a flag belongs to a
  // token, so each cut loses output and the claimed size is never met.
  for (size_t cut = 0; cut < data.size(); ++cut) {
    const Bytes part(data.begin(), data.begin() + cut);
    const Bytes file = Cat({Hdr(static_cast<uint32_t>(full.size())), part});
    const Bytes want = ReferenceDecode(part);
    const Expanded compat = Expand(file, Policy::kSystemCompatible);
    ASSERT_EQ(compat.bytes, want) << "cut " << cut;
    const Expanded strict = Expand(file, Policy::kStrict);
    ASSERT_TRUE(strict.result.status == Status::kEndsEarly ||
                strict.result.status == Status::kEndsInsideToken)
        << "cut " << cut;
    const Expanded streamed = StreamExpand(file, Policy::kSystemCompatible, 3);
    // Streaming in 3-byte pieces must match both the reference bytes and the one-call finding.
    ASSERT_EQ(streamed.bytes, want) << "cut " << cut;
    ASSERT_EQ(streamed.result.status, compat.result.status) << "cut " << cut;
  }
}

TEST(SzddDecode, ArbitraryBytesDecodeLikeTheReference) {
  // Every byte string after a header is some token stream: whatever it is,
  // compatible output is the reference's, strict output is all or nothing,
  // and the streaming decoder agrees.
  std::mt19937 rng(2024);
  for (int round = 0; round < 300; ++round) {
    // Up to 2999 bytes, with a claimed size below 20000 most of the time and an arbitrary 32-bit
    // value one time in eight.
    const size_t n = rng() % 3000;
    const uint32_t claimed = rng() % 8 == 0 ? rng() : rng() % 20000;
    const Bytes data = RandomBytes(n, static_cast<uint32_t>(round));
    const Bytes file = Cat({Hdr(claimed), data});
    const Bytes want = ReferenceDecode(data);
    const Expanded compat = Expand(file, Policy::kSystemCompatible);
    ASSERT_TRUE(compat.result.accepted) << round;
    ASSERT_EQ(compat.bytes, want) << round;
    const Expanded strict = Expand(file, Policy::kStrict);
    // A length that differs from the claim must never be called complete.
    if (want.size() != claimed) {
      ASSERT_NE(strict.result.status, Status::kComplete) << round;
    }
    if (strict.result.status == Status::kComplete) {
      ASSERT_EQ(strict.bytes, want) << round;
    } else {
      ASSERT_TRUE(strict.bytes.empty()) << round;
    }
    const Expanded streamed = StreamExpand(file, Policy::kSystemCompatible, 1 + rng() % 700);
    ASSERT_EQ(streamed.bytes, want) << round;
    ASSERT_EQ(streamed.result.status, compat.result.status) << round;
  }
}

// ---------------------------------------------------------------- encoder

struct RoundTripCase {
  const char* name;
  Bytes data;
};

std::vector<RoundTripCase> RoundTripCases() {
  Bytes runs;
  // Forty runs of one value each, 300 + 97 × r bytes long, from 300 to 4083, so later runs
  // approach the window size and the sequence wraps it many times.
  for (int r = 0; r < 40; ++r) runs.insert(runs.end(), 300 + r * 97, static_cast<uint8_t>(r * 7));
  Bytes mixed = GeneratedText(30000, 5);
  const Bytes noise = RandomBytes(9000, 6);
  // Random noise placed 12000 bytes into the text breaks the matches in the middle of it.
  mixed.insert(mixed.begin() + 12000, noise.begin(), noise.end());
  // A long run of spaces that the initial window can serve, followed by text.
  Bytes spaces_then_text(5000, ' ');
  const Bytes t = GeneratedText(5000, 8);
  spaces_then_text.insert(spaces_then_text.end(), t.begin(), t.end());
  return {
      {"empty", {}},
      {"one byte", B("Z")},
      {"one space", B(" ")},
      {"exactly one window", GeneratedText(4096, 1)},
      {"window plus one", RandomBytes(4097, 2)},
      {"runs wrapping the window", runs},
      {"zeros", Bytes(100000, 0)},
      {"spaces", Bytes(10000, ' ')},
      {"spaces then text", spaces_then_text},
      {"random", RandomBytes(200000, 4)},
      {"text", GeneratedText(300000, 7)},
      {"text with noise", mixed},
  };
}

TEST(SzddEncode, RoundTripsThroughEveryDecodePath) {
  for (const RoundTripCase& c : RoundTripCases()) {
    const Bytes file = CompressOrDie(c.data);
    EXPECT_LE(file.size(), MaxCompressedSize(c.data.size())) << c.name;
    Header h;
    ASSERT_EQ(ParseHeader(file, &h), HeaderStatus::kOk) << c.name;
    EXPECT_EQ(h.expanded_size, c.data.size()) << c.name;
    // The encoder writes 0 as the last character.
    EXPECT_EQ(h.last_char, 0) << c.name;
    // The reference decodes the bytes after the 14-byte header, checking the token format apart
    // from the codec's own decoder.
    EXPECT_EQ(ReferenceDecode(Bytes(file.begin() + 14, file.end())), c.data) << c.name;
    const Expanded e = Expand(file, Policy::kStrict);
    EXPECT_EQ(e.result.status, Status::kComplete) << c.name;
    EXPECT_EQ(e.bytes, c.data) << c.name;
    // Pieces of 4099 bytes are not a multiple of the window size, so feed boundaries fall at
    // shifting offsets within it.
    const Expanded s = StreamExpand(file, Policy::kStrict, 4099);
    EXPECT_EQ(s.result.status, Status::kComplete) << c.name;
    EXPECT_EQ(s.bytes, c.data) << c.name;
  }
}

TEST(SzddEncode, ShortInputsOfEveryLengthRoundTrip) {
  const Bytes text = GeneratedText(300, 11);
  // Every length from 0 to 300, so a final flag group with each possible count of tokens is
  // produced.
  for (size_t n = 0; n <= text.size(); ++n) {
    const Bytes data(text.begin(), text.begin() + n);
    const Bytes file = CompressOrDie(data);
    ASSERT_LE(file.size(), MaxCompressedSize(n)) << n;
    ASSERT_EQ(Expand(file, Policy::kStrict).bytes, data) << n;
  }
}

TEST(SzddEncode, SizesOfKnownOptimalEncodings) {
  struct Case {
    const char* name;
    Bytes data;
    size_t want;
  };
  // With no space, not even the initial window offers a match.
  Bytes distinct;  // 255 different bytes, no space: not one 3-byte repeat
  for (int b = 0; b < 256; ++b) {
    if (b != ' ') distinct.push_back(static_cast<uint8_t>(b));
  }
  const Case cases[] = {
      // Nothing to match: the worst case, 14 + 255 + ceil(255 / 8).
      {"no repeats", distinct, 14 + 255 + 32},
      // Served entirely from the initial window: 6 matches (5 x 18 + 10)
      // under one flag byte.
      {"100 spaces", Bytes(100, ' '), 14 + 1 + 6 * 2},
      // One literal, then 56 matches for the other 999 bytes: 57 items,
      // 8 flag bytes.
      {"1000 of one byte", Bytes(1000, 'a'), 14 + 8 + 1 + 56 * 2},
      {"empty", {}, 14},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompressOrDie(c.data).size(), c.want) << c.name;
  }
}

TEST(SzddEncode, NeverExceedsTheWorstCaseBound) {
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    // Sizes grow as 37 × seed², from 37 to 33300 bytes.
    const size_t n = seed * seed * 37;
    const Bytes data = RandomBytes(n, seed);
    ASSERT_LE(CompressOrDie(data).size(), MaxCompressedSize(n)) << n;
  }
  // The bound is 14 + n + ceil(n / 8): 1 gives 14 + 1 + 1 = 16, 8 gives 14 + 8 + 1 = 23, 9 gives
  // 14 + 9 + 2 = 25.
  EXPECT_EQ(MaxCompressedSize(0), 14u);
  EXPECT_EQ(MaxCompressedSize(1), 16u);
  EXPECT_EQ(MaxCompressedSize(8), 23u);
  EXPECT_EQ(MaxCompressedSize(9), 25u);
}

TEST(SzddEncode, SameInputSameBytes) {
  const Bytes data = GeneratedText(100000, 12);
  EXPECT_EQ(CompressOrDie(data), CompressOrDie(data));
  // A search 256 times as long finds longer matches, and the parse turns
  // them into a smaller file; the one-step search still round-trips.
  Bytes quick;
  Bytes thorough;
  // Only max_chain is set through the designated initializer; every other option keeps its
  // default.
  ASSERT_EQ(Compress(data, &quick, {.max_chain = 1}), CompressStatus::kOk);
  ASSERT_EQ(Compress(data, &thorough, {.max_chain = 256}), CompressStatus::kOk);
  EXPECT_LT(thorough.size(), quick.size());
  EXPECT_EQ(Expand(quick, Policy::kStrict).bytes, data);
}

}  // namespace
}  // namespace formats::szdd

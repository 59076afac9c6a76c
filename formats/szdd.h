// SZDD: the single-file LZSS format the suite's patch payloads are stored in.
//
// A file is a 14-byte header followed by token data. Every flag byte governs
// the next eight items, bit 0 first: a set bit is one literal byte, a clear
// bit a two-byte match (b0, b1) that copies (b1 & 0x0F) + 3 bytes starting at
// window position b0 | (b1 & 0xF0) << 4. The window is 4096 bytes, starts out
// all spaces, and the first expanded byte lands at position 4096 - 16. The
// header's expanded size is only advisory to the system library (see
// Policy::kSystemCompatible), so what the data holds and what the header says
// are reported separately.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace formats::szdd {

inline constexpr size_t kHeaderSize = 14;
inline constexpr std::array<uint8_t, 8> kMagic = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};
// The only compression mode there is; any other byte in the mode field is refused.
inline constexpr uint8_t kModeLzss = 'A';
inline constexpr uint32_t kWindowSize = 4096;
// Window position of the first expanded byte. Observed identically in the
// system library (under Wine), msexpand and libmspack.
inline constexpr uint32_t kWindowStart = kWindowSize - 16;
inline constexpr uint32_t kMinMatch = 3;
inline constexpr uint32_t kMaxMatch = 18;

enum class HeaderStatus {
  kOk,
  kTooShort,     // fewer than 14 bytes, and those present agree with the magic
  kBadMagic,     // the first bytes are not the SZDD magic
  kUnknownMode,  // magic fine, mode byte is not 'A'
};

struct Header {
  uint8_t mode = kModeLzss;
  // Last character of the expanded file's name, 0 when the name is not abbreviated.
  uint8_t last_char = 0;
  uint32_t expanded_size = 0;
};

// Returns kOk and fills *header when bytes begin with a mode-A SZDD header;
// otherwise returns what is wrong and leaves *header unspecified. For
// kUnknownMode the mode, last character and size are still filled in.
HeaderStatus ParseHeader(std::span<const uint8_t> bytes, Header* header);

// Returns the header bytes of a mode-A file that expands to expanded_size bytes.
std::array<uint8_t, kHeaderSize> WriteHeader(uint32_t expanded_size, uint8_t last_char = 0);

// How damaged input is treated. The decoder's findings (Status) are the same
// under both; the policy decides what output they lead to.
enum class Policy {
  // Only a file whose tokens end cleanly exactly at the header's size is
  // accepted; decoding stops at the first problem.
  kStrict,
  // Produces what the system's LZ32 library (LZOpenFile + LZCopy) writes for
  // the same file. Observed under Wine 8.0:
  //   input                                   LZCopy returns / writes
  //   valid file                              header size / the data
  //   header only (any header size)           0 / nothing
  //   data shorter than the header size       bytes decoded / all of them
  //   data longer than the header size        bytes decoded / all of them
  //   last match token missing its 2nd byte   bytes before it / token dropped
  //   lone flag byte after the last token     bytes decoded / flag ignored
  //   mscompress's empty file (size 0 plus
  //     flag 0x01 and literal 0x00)           1 / one 0x00 byte
  //   bad magic, or shorter than 14 bytes     file size / the file verbatim
  //   (including an empty file)
  //   magic fine, mode not 'A'                0 / nothing (LZOpenFile hands
  //                                           back the plain file handle,
  //                                           LZInit on it says -8)
  // So the header's size is ignored and the data is decoded to its end. No
  // damaged input made LZCopy return an LZERROR_* code; the only negative
  // results seen were -4 (LZERROR_WRITE) for an unusable destination handle
  // and -1 from LZOpenFile for a missing file, both outside this codec.
  kSystemCompatible,
};

enum class Status {
  kComplete,           // tokens end cleanly exactly at the header's size
  kTooShort,           // header: see HeaderStatus
  kBadMagic,           // header: see HeaderStatus
  kUnknownMode,        // header: see HeaderStatus
  kEndsInsideToken,    // the data stops between the two bytes of a match
  kEndsEarly,          // the data stops at a token boundary short of the header's size
  kLongerThanHeader,   // data continues after the header's size was reached
  kOutputTooSmall,     // the caller's buffer cannot hold the output
  kSinkFailed,         // the output sink refused a chunk
  kOutOfMemory,        // an output buffer could not be allocated
};

// Returns a short lower-case description of status for messages, such as
// "data ends inside a token".
const char* Describe(Status status);

struct DecodeResult {
  // The first problem found in stream order, or kComplete.
  Status status = Status::kComplete;
  // true when the output is what the policy calls a success: under kStrict
  // only kComplete; under kSystemCompatible every finding about the input
  // (the output then matches the system library), but not output, sink or
  // memory failures.
  bool accepted = false;
  // The header as read; meaningful when status is not a header finding (and
  // for kUnknownMode).
  Header header;
  // Number of output bytes delivered.
  uint64_t produced = 0;
};

struct Expanded {
  DecodeResult result;
  // The output: exactly result.produced bytes. Under kStrict it is cleared
  // unless result.accepted.
  std::vector<uint8_t> bytes;
};

// Returns the expansion of a whole SZDD file held in memory. Under kStrict the
// header's size bounds the allocation; a header claiming more than the data
// could ever produce is not trusted for sizing.
Expanded Expand(std::span<const uint8_t> file, Policy policy);

// Expands file into out and returns the result; result.produced bytes of out
// are written. Under kStrict out must hold the header's size (else
// kOutputTooSmall before anything is written). Under kSystemCompatible
// kOutputTooSmall means more output would follow what fit.
DecodeResult ExpandInto(std::span<const uint8_t> file, std::span<uint8_t> out, Policy policy);

// Receives the next piece of output; returns false to stop decoding.
using Sink = std::function<bool(std::span<const uint8_t>)>;

// Incremental expansion with memory bounded by the chunk size, independent of
// the file's size: input arrives in pieces of any size (down to one byte), and
// output leaves through the sink in pieces of at most chunk_bytes. Output
// already handed to the sink before a kStrict failure is not taken back: a
// caller writing a file must discard it when the result is not accepted.
class StreamDecoder {
 public:
  // chunk_bytes is clamped to at least 4096.
  StreamDecoder(Policy policy, Sink sink, size_t chunk_bytes = kDefaultChunk);
  StreamDecoder(const StreamDecoder&) = delete;
  StreamDecoder& operator=(const StreamDecoder&) = delete;

  // Consumes the next piece of the file. Returns false once decoding has
  // stopped for good (a rejected finding, or the sink refused); further input
  // is then ignored and Finish() tells why.
  bool Feed(std::span<const uint8_t> bytes);

  // Declares the end of the file, hands the remaining output to the sink and
  // returns the result. Later calls return the same result.
  DecodeResult Finish();

  static constexpr size_t kDefaultChunk = size_t{256} << 10;

 private:
  enum class Phase { kHeader, kTokens, kVerbatim, kDiscard, kStopped, kFinished };

  bool FeedTokens(std::span<const uint8_t> bytes);
  bool Flush();
  bool Stop(Status status);
  void Judge();

  Policy policy_;
  Sink sink_;
  Phase phase_ = Phase::kHeader;
  DecodeResult result_;
  std::array<uint8_t, kHeaderSize> head_{};
  size_t head_len_ = 0;
  // The last 4096 bytes of output (spaces before any), then room for the
  // next chunk of output.
  std::vector<uint8_t> buf_;
  size_t out_pos_ = 0;        // next write offset into buf_
  uint64_t flushed_ = 0;      // output bytes already handed to the sink
  uint32_t flags_ = 1;        // unread flag bits above a sentinel 1 bit
  int pending_ = -1;          // first byte of a match whose second byte has not arrived
  bool past_header_size_ = false;  // data went on after the header's size
  bool ok_ = true;
};

}  // namespace formats::szdd

#include "formats/szdd.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>

namespace formats::szdd {

namespace {

// Most token data one flag byte governs: the flag and eight matches.
constexpr size_t kGroupMaxIn = 1 + 8 * 2;
// Whole flag groups are decoded without per-item bounds checks while this
// much input is left (a group, plus the 7 bytes an 8-byte literal copy may
// read past it) ...
constexpr size_t kFastMinIn = kGroupMaxIn + 7;
// ... and this much output room: eight longest matches, plus the bytes a
// shortest match copied as 24 may write past its end.
constexpr size_t kFastMinOut = 8 * kMaxMatch + 24 - kMinMatch;

struct TokenState {
  uint32_t flags = 1;  // unread flag bits above a sentinel 1 bit
  int pending = -1;    // first byte of a match still missing its second
};

enum class Stop { kInputEnd, kNeedRoom };

struct CoreResult {
  Stop stop;
  // true when a byte was consumed while the output was already at out_end (a
  // flag byte, or the first half of a match): under a size limit that byte
  // lies past the header's size.
  bool read_at_end;
};

// Copies 8 bytes; the two may overlap only when src is 8 or more below dst.
inline void Copy8(uint8_t* dst, const uint8_t* src) {
  uint64_t v;
  std::memcpy(&v, src, 8);
  std::memcpy(dst, &v, 8);
}

// Returns how far back a match starts: window position wpos seen from the
// window position cur of the next output byte. A match naming cur itself
// reads the byte written a full window earlier.
inline size_t MatchDistance(uint32_t cur, uint32_t wpos) {
  return static_cast<size_t>(((cur - wpos - 1) & (kWindowSize - 1)) + 1);
}

// Copies a match one byte at a time, so overlapping copies repeat their
// pattern, and history below lo reads as the initial spaces.
inline void CopyMatchBytewise(uint8_t* op, const uint8_t* lo, size_t dist, uint32_t len) {
  const size_t before = static_cast<size_t>(op - lo);
  for (uint32_t j = 0; j < len; ++j) {
    const size_t back = before + j;
    op[j] = back >= dist ? lo[back - dist] : uint8_t{' '};
  }
}

// Copies a match whose source lies wholly in the buffer; may write up to 24
// bytes whatever its length.
inline void CopyMatchInBuffer(uint8_t* op, size_t dist) {
  const uint8_t* src = op - dist;
  if (dist >= 8) {
    // Each 8-byte step reads only bytes written before it, so overlapping
    // matches with dist >= 8 come out right too.
    Copy8(op, src);
    Copy8(op + 8, src + 8);
    Copy8(op + 16, src + 16);
  } else if (dist == 1) {
    std::memset(op, op[-1], kMaxMatch);
  } else {
    for (uint32_t j = 0; j < kMaxMatch; ++j) op[j] = src[j];
  }
}

// Decodes tokens from [ip, in_end) into [op, out_end), advancing both. The
// window position of an output pointer p is (uintptr(p) + adj) mod 4096; lo is
// the lowest readable history byte. Stops when the input runs out (a match cut
// in two keeps its first byte in st.pending) or when a complete token does not
// fit before out_end (nothing of that token is consumed). Flag bytes and cut
// matches are read even with no room left, so that neither ever counts as
// output still to come.
CoreResult DecodeTokens(const uint8_t*& ip_ref, const uint8_t* in_end, uint8_t*& op_ref,
                        uint8_t* out_end, const uint8_t* lo, uintptr_t adj, TokenState& st) {
  const uint8_t* ip = ip_ref;
  uint8_t* op = op_ref;
  uint32_t flags = st.flags;
  bool read_at_end = false;
  Stop stop;
  for (;;) {
    if (flags == 1) {
      // Hot loop: whole groups, room for the worst case checked once per group.
      while (static_cast<size_t>(in_end - ip) >= kFastMinIn &&
             static_cast<size_t>(out_end - op) >= kFastMinOut) {
        if (*ip == 0xFF) {
          // All literals: the common case of incompressible data, kept off
          // the dependency chain of the general loop.
          Copy8(op, ip + 1);
          op += 8;
          ip += 9;
          continue;
        }
        // Bits above the group's eight read as literals, so a run of literal
        // bits at the top of the group needs no end test.
        uint32_t f = *ip++ | 0xFFFFFF00u;
        uint32_t items = 8;
        for (;;) {
          // A run of literals is one 8-byte copy, however long it is.
          const uint32_t run = std::min<uint32_t>(static_cast<uint32_t>(std::countr_one(f)), items);
          Copy8(op, ip);
          op += run;
          ip += run;
          items -= run;
          if (items == 0) break;
          f >>= run + 1;
          --items;
          const uint32_t b1 = ip[1];
          const uint32_t len = (b1 & 0x0F) + kMinMatch;
          const uint32_t cur = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(op) + adj);
          const size_t dist = MatchDistance(cur, ip[0] | ((b1 & 0xF0) << 4));
          ip += 2;
          if (dist <= static_cast<size_t>(op - lo)) {
            CopyMatchInBuffer(op, dist);
          } else {
            CopyMatchBytewise(op, lo, dist, len);
          }
          op += len;
          if (items == 0) break;
        }
      }
      if (ip == in_end) {
        stop = Stop::kInputEnd;
        break;
      }
      if (op == out_end) read_at_end = true;
      flags = *ip++ | 0x100u;
    }
    if (flags & 1) {
      if (ip == in_end) {
        stop = Stop::kInputEnd;
        break;
      }
      if (op == out_end) {
        stop = Stop::kNeedRoom;
        break;
      }
      *op++ = *ip++;
    } else {
      uint32_t b0;
      uint32_t b1;
      size_t take;
      if (st.pending >= 0) {
        if (ip == in_end) {
          stop = Stop::kInputEnd;
          break;
        }
        b0 = static_cast<uint32_t>(st.pending);
        b1 = ip[0];
        take = 1;
      } else {
        if (in_end - ip < 2) {
          if (ip != in_end) {
            if (op == out_end) read_at_end = true;
            st.pending = *ip++;
          }
          stop = Stop::kInputEnd;
          break;
        }
        b0 = ip[0];
        b1 = ip[1];
        take = 2;
      }
      const uint32_t len = (b1 & 0x0F) + kMinMatch;
      if (static_cast<size_t>(out_end - op) < len) {
        stop = Stop::kNeedRoom;
        break;
      }
      ip += take;
      st.pending = -1;
      const uint32_t cur = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(op) + adj);
      CopyMatchBytewise(op, lo, MatchDistance(cur, b0 | ((b1 & 0xF0) << 4)), len);
      op += len;
    }
    flags >>= 1;
  }
  st.flags = flags;
  ip_ref = ip;
  op_ref = op;
  return {stop, read_at_end};
}

// Returns the most output token data of n bytes can produce: every flag byte
// followed by eight longest matches.
uint64_t MaxExpansion(size_t n) {
  const uint64_t groups = n / kGroupMaxIn;
  const size_t rest = n % kGroupMaxIn;
  uint64_t most = groups * 8 * kMaxMatch;
  if (rest > 0) most += uint64_t{(rest - 1) / 2} * kMaxMatch;
  return most;
}

// Returns the decode status that stands for a header problem.
Status FromHeader(HeaderStatus h) {
  switch (h) {
    case HeaderStatus::kTooShort: return Status::kTooShort;
    case HeaderStatus::kBadMagic: return Status::kBadMagic;
    case HeaderStatus::kUnknownMode: return Status::kUnknownMode;
    case HeaderStatus::kOk: break;
  }
  return Status::kComplete;
}

// Returns the finding for decoded data, first problem in stream order first.
Status JudgeData(bool excess, bool pending, uint64_t produced, uint32_t expanded_size) {
  if (excess) return Status::kLongerThanHeader;
  if (pending) return Status::kEndsInsideToken;
  if (produced < expanded_size) return Status::kEndsEarly;
  return Status::kComplete;
}

// Returns true when the policy takes output with this finding as a success.
bool Accepts(Policy policy, Status status) {
  switch (status) {
    case Status::kComplete: return true;
    case Status::kOutputTooSmall:
    case Status::kSinkFailed:
    case Status::kOutOfMemory: return false;
    default: return policy == Policy::kSystemCompatible;
  }
}

// Output storage for the in-memory decoders: a fixed caller span, or a vector
// that grows on demand.
struct FixedOut {
  std::span<uint8_t> span;
  uint8_t* data() { return span.data(); }
  size_t capacity() const { return span.size(); }
  // Returns false: a caller's buffer never grows.
  bool Grow(size_t) { return false; }
};

struct VectorOut {
  std::vector<uint8_t>* vec;
  uint64_t ceiling;  // the most the data can produce
  uint8_t* data() { return vec->data(); }
  size_t capacity() const { return vec->size(); }
  // Returns true when capacity grew to at least need bytes; throws
  // std::bad_alloc or std::length_error, caught by Expand.
  bool Grow(size_t need) {
    size_t want = std::max<size_t>(need, std::max<size_t>(vec->size() * 2, size_t{1} << 16));
    want = static_cast<size_t>(std::min<uint64_t>(want, std::max<uint64_t>(ceiling, need)));
    vec->resize(want);
    return true;
  }
};

// Decodes the token data after a valid header into out, following the
// policy; returns the result with produced set.
template <typename Out>
DecodeResult DecodeLinear(std::span<const uint8_t> data, const Header& header, Policy policy,
                          Out& out) {
  DecodeResult r;
  r.header = header;
  const uint8_t* ip = data.data();
  const uint8_t* const in_end = ip + data.size();
  size_t produced = 0;
  TokenState st;
  bool excess = false;
  for (;;) {
    uint8_t* const base = out.data();
    uint8_t* op = base + produced;
    uint8_t* out_end = base + out.capacity();
    bool at_limit = false;
    // Until the header's size has been passed, it is the end of the output.
    if (!excess && header.expanded_size <= out.capacity()) {
      out_end = base + header.expanded_size;
      at_limit = true;
    }
    const uintptr_t adj = kWindowStart - reinterpret_cast<uintptr_t>(base);
    const CoreResult c = DecodeTokens(ip, in_end, op, out_end, base, adj, st);
    produced = static_cast<size_t>(op - base);
    if (at_limit && (c.read_at_end || c.stop == Stop::kNeedRoom)) {
      excess = true;
      if (policy == Policy::kStrict) break;
      if (c.stop == Stop::kNeedRoom) continue;
    }
    if (c.stop == Stop::kInputEnd) break;
    if (!out.Grow(produced + kMaxMatch)) {
      r.status = Status::kOutputTooSmall;
      r.produced = produced;
      return r;
    }
  }
  r.status = JudgeData(excess, st.pending >= 0, produced, header.expanded_size);
  r.accepted = Accepts(policy, r.status);
  r.produced = produced;
  return r;
}

}  // namespace

HeaderStatus ParseHeader(std::span<const uint8_t> bytes, Header* header) {
  const size_t seen = std::min(bytes.size(), kMagic.size());
  if (!std::equal(bytes.begin(), bytes.begin() + seen, kMagic.begin())) {
    return HeaderStatus::kBadMagic;
  }
  if (bytes.size() < kHeaderSize) return HeaderStatus::kTooShort;
  header->mode = bytes[8];
  header->last_char = bytes[9];
  header->expanded_size = static_cast<uint32_t>(bytes[10]) |
                          (static_cast<uint32_t>(bytes[11]) << 8) |
                          (static_cast<uint32_t>(bytes[12]) << 16) |
                          (static_cast<uint32_t>(bytes[13]) << 24);
  return header->mode == kModeLzss ? HeaderStatus::kOk : HeaderStatus::kUnknownMode;
}

std::array<uint8_t, kHeaderSize> WriteHeader(uint32_t expanded_size, uint8_t last_char) {
  std::array<uint8_t, kHeaderSize> h{};
  std::copy(kMagic.begin(), kMagic.end(), h.begin());
  h[8] = kModeLzss;
  h[9] = last_char;
  for (int i = 0; i < 4; ++i) h[10 + i] = static_cast<uint8_t>(expanded_size >> (8 * i));
  return h;
}

const char* Describe(Status status) {
  switch (status) {
    case Status::kComplete: return "complete";
    case Status::kTooShort: return "too short for an SZDD header";
    case Status::kBadMagic: return "not an SZDD file (bad magic)";
    case Status::kUnknownMode: return "unknown SZDD compression mode";
    case Status::kEndsInsideToken: return "data ends inside a token";
    case Status::kEndsEarly: return "data ends before the size in the header";
    case Status::kLongerThanHeader: return "data continues past the size in the header";
    case Status::kOutputTooSmall: return "output buffer too small";
    case Status::kSinkFailed: return "output could not be written";
    case Status::kOutOfMemory: return "out of memory";
  }
  return "unknown status";
}

Expanded Expand(std::span<const uint8_t> file, Policy policy) {
  Expanded e;
  try {
    Header header;
    const HeaderStatus hs = ParseHeader(file, &header);
    if (hs != HeaderStatus::kOk) {
      e.result.status = FromHeader(hs);
      e.result.accepted = Accepts(policy, e.result.status);
      if (hs == HeaderStatus::kUnknownMode) e.result.header = header;
      if (e.result.accepted && hs != HeaderStatus::kUnknownMode) {
        e.bytes.assign(file.begin(), file.end());
        e.result.produced = file.size();
      }
      return e;
    }
    const auto data = file.subspan(kHeaderSize);
    const uint64_t ceiling = MaxExpansion(data.size());
    // A header claiming more than the data could produce is not trusted for
    // the allocation: decoding then ends early anyway.
    e.bytes.resize(static_cast<size_t>(std::min<uint64_t>(header.expanded_size, ceiling)));
    VectorOut out{&e.bytes, ceiling};
    e.result = DecodeLinear(data, header, policy, out);
    if (e.result.accepted) {
      e.bytes.resize(static_cast<size_t>(e.result.produced));
    } else {
      e.bytes.clear();
    }
  } catch (const std::exception&) {
    // std::bad_alloc, or std::length_error for more than a vector can hold
    // in this address space.
    e.bytes.clear();
    e.bytes.shrink_to_fit();
    e.result.status = Status::kOutOfMemory;
    e.result.accepted = false;
    e.result.produced = 0;
  }
  return e;
}

DecodeResult ExpandInto(std::span<const uint8_t> file, std::span<uint8_t> out, Policy policy) {
  DecodeResult r;
  Header header;
  const HeaderStatus hs = ParseHeader(file, &header);
  if (hs != HeaderStatus::kOk) {
    r.status = FromHeader(hs);
    r.accepted = Accepts(policy, r.status);
    if (hs == HeaderStatus::kUnknownMode) r.header = header;
    if (r.accepted && hs != HeaderStatus::kUnknownMode) {
      const size_t n = std::min(file.size(), out.size());
      std::copy_n(file.begin(), n, out.begin());
      r.produced = n;
      if (n < file.size()) {
        r.status = Status::kOutputTooSmall;
        r.accepted = false;
      }
    }
    return r;
  }
  if (policy == Policy::kStrict && out.size() < header.expanded_size) {
    r.header = header;
    r.status = Status::kOutputTooSmall;
    return r;
  }
  FixedOut fixed{out};
  return DecodeLinear(file.subspan(kHeaderSize), header, policy, fixed);
}

StreamDecoder::StreamDecoder(Policy policy, Sink sink, size_t chunk_bytes)
    : policy_(policy), sink_(std::move(sink)) {
  try {
    buf_.assign(kWindowSize + std::max<size_t>(chunk_bytes, kWindowSize), uint8_t{' '});
    out_pos_ = kWindowSize;
  } catch (const std::exception&) {
    Stop(Status::kOutOfMemory);
  }
}

bool StreamDecoder::Stop(Status status) {
  phase_ = Phase::kStopped;
  result_.status = status;
  result_.accepted = false;
  ok_ = false;
  return false;
}

bool StreamDecoder::Flush() {
  const size_t n = out_pos_ - kWindowSize;
  if (n == 0) return true;
  if (!sink_(std::span<const uint8_t>(buf_.data() + kWindowSize, n))) {
    return Stop(Status::kSinkFailed);
  }
  // Keep the last window of output as history in front of the next chunk.
  std::memmove(buf_.data(), buf_.data() + out_pos_ - kWindowSize, kWindowSize);
  out_pos_ = kWindowSize;
  flushed_ += n;
  result_.produced = flushed_;
  return true;
}

bool StreamDecoder::Feed(std::span<const uint8_t> bytes) {
  if (!ok_ || phase_ == Phase::kFinished) return false;
  if (phase_ == Phase::kHeader) {
    const size_t take = std::min(kHeaderSize - head_len_, bytes.size());
    std::copy_n(bytes.begin(), take, head_.begin() + head_len_);
    head_len_ += take;
    bytes = bytes.subspan(take);
    if (head_len_ < kHeaderSize) return true;
    Header header;
    const HeaderStatus hs = ParseHeader(head_, &header);
    result_.header = header;
    if (hs != HeaderStatus::kOk) {
      const Status s = FromHeader(hs);
      if (!Accepts(policy_, s)) return Stop(s);
      result_.status = s;
      result_.accepted = true;
      if (hs == HeaderStatus::kUnknownMode) {
        phase_ = Phase::kDiscard;
        return true;
      }
      phase_ = Phase::kVerbatim;
      if (!sink_(std::span<const uint8_t>(head_.data(), head_len_))) {
        return Stop(Status::kSinkFailed);
      }
      flushed_ = head_len_;
      result_.produced = flushed_;
    } else {
      phase_ = Phase::kTokens;
    }
  }
  switch (phase_) {
    case Phase::kTokens: return FeedTokens(bytes);
    case Phase::kDiscard: return true;
    case Phase::kVerbatim: {
      const size_t piece = buf_.size() - kWindowSize;
      while (!bytes.empty()) {
        const size_t n = std::min(piece, bytes.size());
        if (!sink_(bytes.first(n))) return Stop(Status::kSinkFailed);
        flushed_ += n;
        bytes = bytes.subspan(n);
      }
      result_.produced = flushed_;
      return true;
    }
    default: return false;
  }
}

bool StreamDecoder::FeedTokens(std::span<const uint8_t> bytes) {
  const uint8_t* ip = bytes.data();
  const uint8_t* const in_end = ip + bytes.size();
  const uint32_t size = result_.header.expanded_size;
  for (;;) {
    uint8_t* const base = buf_.data();
    uint8_t* op = base + out_pos_;
    uint8_t* out_end = base + buf_.size();
    bool at_limit = false;
    if (!past_header_size_) {
      const uint64_t left = size - (flushed_ + (out_pos_ - kWindowSize));
      if (left <= static_cast<uint64_t>(out_end - op)) {
        out_end = op + left;
        at_limit = true;
      }
    }
    // The window position of buf_[kWindowSize] is that of output byte flushed_.
    const uintptr_t adj =
        kWindowStart + static_cast<uintptr_t>(flushed_) - reinterpret_cast<uintptr_t>(base);
    TokenState st{flags_, pending_};
    const CoreResult c = DecodeTokens(ip, in_end, op, out_end, base, adj, st);
    flags_ = st.flags;
    pending_ = st.pending;
    out_pos_ = static_cast<size_t>(op - base);
    if (at_limit && (c.read_at_end || c.stop == Stop::kNeedRoom)) {
      if (policy_ == Policy::kStrict) return Stop(Status::kLongerThanHeader);
      past_header_size_ = true;
      if (c.stop == Stop::kNeedRoom) continue;
    }
    if (c.stop == Stop::kInputEnd) return true;
    if (!Flush()) return false;
  }
}

void StreamDecoder::Judge() {
  const uint64_t produced = flushed_;
  result_.produced = produced;
  result_.status =
      JudgeData(past_header_size_, pending_ >= 0, produced, result_.header.expanded_size);
  result_.accepted = Accepts(policy_, result_.status);
}

DecodeResult StreamDecoder::Finish() {
  switch (phase_) {
    case Phase::kHeader: {
      // Fewer than 14 bytes arrived in all.
      Header unused;
      const Status s = FromHeader(
          ParseHeader(std::span<const uint8_t>(head_.data(), head_len_), &unused));
      if (!Accepts(policy_, s)) {
        Stop(s);
        break;
      }
      result_.status = s;
      result_.accepted = true;
      if (head_len_ > 0 && !sink_(std::span<const uint8_t>(head_.data(), head_len_))) {
        Stop(Status::kSinkFailed);
        break;
      }
      result_.produced = head_len_;
      break;
    }
    case Phase::kTokens:
      if (Flush()) Judge();
      break;
    default:
      break;
  }
  if (phase_ != Phase::kStopped) phase_ = Phase::kFinished;
  return result_;
}

}  // namespace formats::szdd

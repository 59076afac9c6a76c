#include "formats/szdd_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "formats/szdd.h"

namespace formats::szdd {

namespace {

// The input is searched as if preceded by a full window of the spaces every
// decoder starts with, so early data can refer back into them.
constexpr size_t kPrefix = kWindowSize;
// A match naming the very position being written reads the byte a full window
// back; not every decoder copies in the order that makes that work, so the
// encoder stays one short of it.
constexpr uint32_t kMaxDistance = kWindowSize - 1;
constexpr int kHashBits = 16;
// The parse is optimal within blocks of this many bytes; a cut costs a few
// bits at most.
constexpr size_t kBlock = size_t{1} << 18;
// Slack after the data so that match comparisons can read 8 bytes at a time.
constexpr size_t kPad = 32;
// Positions, counted from the start of the space prefix, are kept in 32 bits.
constexpr uint64_t kMaxInput = std::numeric_limits<uint32_t>::max() - kPrefix - kPad;

// Most positions examined for the nearest 3-byte match.
constexpr int kShortChain = 8;

constexpr uint32_t kLiteralBits = 9;
constexpr uint32_t kMatchBits = 17;

// Returns the hash of the 3 bytes at p.
inline uint32_t Hash3(const uint8_t* p) {
  const uint32_t v = p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
  return (v * 2654435761u) >> (32 - kHashBits);
}

// Returns the hash of the 4 bytes at p.
inline uint32_t Hash4(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return (v * 2654435761u) >> (32 - kHashBits);
}

// Returns how many of the first limit (<= kMaxMatch) bytes at a and b agree.
inline uint32_t MatchLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  for (uint32_t n = 0; n < limit; n += 8) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (const uint64_t diff = x ^ y; diff != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        return std::min(limit, n + static_cast<uint32_t>(std::countr_zero(diff)) / 8);
      } else {
        uint32_t k = n;
        while (k < limit && a[k] == b[k]) ++k;
        return k;
      }
    }
  }
  return limit;
}

// Appends tokens to a file under construction, a flag byte ahead of every
// eight items.
class TokenWriter {
 public:
  explicit TokenWriter(std::vector<uint8_t>* out) : out_(out) {}

  void Literal(uint8_t b) {
    Item(true);
    out_->push_back(b);
  }

  void Match(uint32_t window_pos, uint32_t len) {
    Item(false);
    out_->push_back(static_cast<uint8_t>(window_pos));
    out_->push_back(static_cast<uint8_t>(((window_pos >> 4) & 0xF0) | (len - kMinMatch)));
  }

 private:
  void Item(bool literal) {
    if (bit_ == 8) {
      flag_at_ = out_->size();
      out_->push_back(0);
      bit_ = 0;
    }
    if (literal) (*out_)[flag_at_] |= static_cast<uint8_t>(1u << bit_);
    ++bit_;
  }

  std::vector<uint8_t>* out_;
  size_t flag_at_ = 0;
  int bit_ = 8;
};

}  // namespace

CompressStatus Compress(std::span<const uint8_t> data, std::vector<uint8_t>* out,
                        const CompressOptions& options) {
  out->clear();
  if (data.size() > kMaxInput) return CompressStatus::kTooLarge;
  try {
    const size_t n = data.size();
    const size_t end = kPrefix + n;
    std::vector<uint8_t> text(end + kPad, 0);
    std::memset(text.data(), ' ', kPrefix);
    if (n > 0) std::memcpy(text.data() + kPrefix, data.data(), n);
    const uint8_t* const t = text.data();

    // Matches of 4 bytes and more are looked for along hash chains of
    // 4-byte prefixes: head holds the latest position per hash, prev the one
    // before it. Only the last window of positions is ever followed, so prev
    // is a ring. A 3-byte match is worth the same wherever it is, so for
    // those the nearest will do: a few steps along the chains of 3-byte
    // hashes (head3, prev3) get past other prefixes sharing the hash.
    // Position 0 is never entered and means "none".
    std::vector<uint32_t> head(size_t{1} << kHashBits, 0);
    std::vector<uint32_t> prev(kWindowSize, 0);
    std::vector<uint32_t> head3(size_t{1} << kHashBits, 0);
    std::vector<uint32_t> prev3(kWindowSize, 0);
    auto insert = [&](size_t p) {
      const uint32_t h = Hash4(t + p);
      prev[p & (kWindowSize - 1)] = head[h];
      head[h] = static_cast<uint32_t>(p);
      const uint32_t h3 = Hash3(t + p);
      prev3[p & (kWindowSize - 1)] = head3[h3];
      head3[h3] = static_cast<uint32_t>(p);
    };
    for (size_t p = 1; p < kPrefix; ++p) insert(p);

    const int max_chain = std::max(1, options.max_chain);
    const size_t block = std::min(kBlock, std::max<size_t>(n, 1));
    std::vector<uint8_t> best_len(block);
    std::vector<uint16_t> best_dist(block);
    std::vector<uint32_t> cost(block + 1);
    std::vector<uint8_t> choice(block);

    out->reserve(static_cast<size_t>(MaxCompressedSize(n)));
    const auto header = WriteHeader(static_cast<uint32_t>(n));
    out->assign(header.begin(), header.end());
    TokenWriter writer(out);

    uint32_t last_len = 0;
    uint32_t last_dist = 0;
    for (size_t s = kPrefix; s < end; s += block) {
      const size_t m = std::min(block, end - s);

      // The longest match at every position of the block (any distance will
      // do: all matches cost the same).
      for (size_t k = 0; k < m; ++k) {
        const size_t i = s + k;
        const uint32_t limit = static_cast<uint32_t>(std::min<size_t>(kMaxMatch, end - i));
        uint32_t len = 0;
        uint32_t dist = 0;
        if (limit >= kMinMatch) {
          uint32_t best = kMinMatch - 1;
          if (last_len > kMinMatch) {
            // The match one position back goes on, one byte shorter at
            // least, at the same distance: the search starts from it and
            // only looks at candidates that could beat it.
            best = MatchLength(t + i - last_dist, t + i, limit);
            dist = last_dist;
          }
          if (best < limit) {
            uint32_t p = head[Hash4(t + i)];
            for (int steps = max_chain; p != 0 && i - p <= kMaxDistance && steps > 0; --steps) {
              if (t[p + best] == t[i + best]) {
                const uint32_t l = MatchLength(t + p, t + i, limit);
                if (l > best) {
                  best = l;
                  dist = static_cast<uint32_t>(i - p);
                  if (l == limit) break;
                }
              }
              p = prev[p & (kWindowSize - 1)];
            }
          }
          if (best < kMinMatch) {
            // Nothing along the 4-byte chain: the nearest 3-byte match will do.
            uint32_t q = head3[Hash3(t + i)];
            for (int steps = kShortChain; q != 0 && i - q <= kMaxDistance && steps > 0; --steps) {
              if (t[q] == t[i] && t[q + 1] == t[i + 1] && t[q + 2] == t[i + 2]) {
                best = MatchLength(t + q, t + i, limit);
                dist = static_cast<uint32_t>(i - q);
                break;
              }
              q = prev3[q & (kWindowSize - 1)];
            }
          }
          if (best >= kMinMatch) len = best;
          insert(i);
        }
        best_len[k] = static_cast<uint8_t>(len);
        best_dist[k] = static_cast<uint16_t>(dist);
        last_len = len;
        last_dist = dist;
      }

      // Cheapest encoding of the block's tail from every position, backwards.
      // Ties go to the longest match: same size, fewer tokens to decode.
      cost[m] = 0;
      for (size_t k = m; k-- > 0;) {
        uint32_t c = cost[k + 1] + kLiteralBits;
        uint8_t pick = 0;
        const uint32_t longest = std::min<uint32_t>(best_len[k], static_cast<uint32_t>(m - k));
        if (longest >= kMinMatch) {
          // The cheapest end for a match from here (a plain minimum, which
          // the compiler vectorises), then the longest match reaching it.
          uint32_t least = cost[k + kMinMatch];
          for (uint32_t l = kMinMatch + 1; l <= longest; ++l) least = std::min(least, cost[k + l]);
          if (least + kMatchBits <= c) {
            c = least + kMatchBits;
            uint32_t l = longest;
            while (cost[k + l] != least) --l;
            pick = static_cast<uint8_t>(l);
          }
        }
        cost[k] = c;
        choice[k] = pick;
      }

      for (size_t k = 0; k < m;) {
        const size_t i = s + k;
        if (choice[k] == 0) {
          writer.Literal(t[i]);
          ++k;
          continue;
        }
        // Output byte j sits at window position kWindowStart + j.
        const size_t source = i - kPrefix + kWindowStart - best_dist[k];
        writer.Match(static_cast<uint32_t>(source & (kWindowSize - 1)), choice[k]);
        k += choice[k];
      }
    }
    return CompressStatus::kOk;
  } catch (const std::bad_alloc&) {
    out->clear();
    out->shrink_to_fit();
    return CompressStatus::kOutOfMemory;
  } catch (const std::length_error&) {
    // More than a vector can hold in this address space.
    out->clear();
    out->shrink_to_fit();
    return CompressStatus::kOutOfMemory;
  }
}

}  // namespace formats::szdd

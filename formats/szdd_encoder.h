// Building SZDD files: the package builder's side of package/szdd.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace formats::szdd {

// Returns the largest file Compress produces for n input bytes: the header
// plus every byte as a literal plus one flag byte per eight of them.
constexpr uint64_t MaxCompressedSize(uint64_t n) { return 14 + n + (n + 7) / 8; }

enum class CompressStatus {
  kOk,
  kTooLarge,     // 4 GiB - 4 KiB or more: past what the header and the search can count
  kOutOfMemory,
};

struct CompressOptions {
  // Most earlier positions examined per byte when looking for the longest
  // match; more finds slightly longer matches, slower.
  int max_chain = 48;
};

// Returns kOk and stores in *out a mode-A SZDD file (header last character 0)
// whose expansion is data. The parse minimises the encoded size in bits
// (9 per literal, 17 per match) over blocks, taking matches from the initial
// all-space window too, and never exceeds MaxCompressedSize(data.size()). The
// same input and options always give the same bytes. On failure *out is
// cleared.
CompressStatus Compress(std::span<const uint8_t> data, std::vector<uint8_t>* out,
                        const CompressOptions& options = {});

}  // namespace formats::szdd

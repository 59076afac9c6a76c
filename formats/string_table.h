// Reading string tables (RT_STRING resources): blocks of 16 length-prefixed
// UTF-16 strings, block id (string id / 16) + 1.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/pe_image.h"

namespace formats::pe {

// Why a string block was refused.
enum class StringTableError {
  kNone,
  kTruncated,   // fewer than 16 length-prefixed strings fit in the data
  kBadBlockId,  // a block named by a string, or with an id no string id maps to
};

// Returns a one-line English description of error.
const char* StringTableErrorText(StringTableError error);

// The 16 strings of one block, in id order; an empty string is an absent one.
using StringBlock = std::array<std::u16string, 16>;

// Returns the resource id of the block holding string id.
constexpr uint16_t StringBlockId(uint16_t stringId) {
  return static_cast<uint16_t>((stringId >> 4) + 1);
}

// Returns the 16 strings of a block, or nullopt with *error (when given) when
// they do not all fit. Bytes after the 16th string are ignored.
std::optional<StringBlock> ParseStringBlock(std::span<const uint8_t> data,
                                            StringTableError* error = nullptr);

// Returns string id of the image's string table in the language PeImage::Find
// picks (or the one given). nullopt when the block is absent or damaged, or
// the string is empty: Windows reports an empty entry as no string too.
std::optional<std::u16string> FindString(const PeImage& image, uint16_t id,
                                         std::optional<uint16_t> language = {});

// One string of an image's string table.
struct StringTableEntry {
  uint16_t id = 0;
  uint16_t language = 0;
  std::u16string text;
};

// Returns every non-empty string of every block and language, in resource
// order; nullopt with *error (when given) when any block is damaged.
std::optional<std::vector<StringTableEntry>> ListStrings(const PeImage& image,
                                                         StringTableError* error = nullptr);

}  // namespace formats::pe

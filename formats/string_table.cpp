/*
 * Reads string tables. ParseStringBlock reads the 16 length-prefixed strings of one RT_STRING
 * block. FindString maps a string id to its block id and slot, takes the block from PeImage::Find
 * and returns that slot. ListStrings walks every RT_STRING resource, checks its block id, and
 * turns each non-empty slot into an entry; the first bad block fails the whole listing.
 */
#include "formats/string_table.h"

#include <utility>

#include "formats/pe_bytes.h"

namespace formats::pe {

const char* StringTableErrorText(StringTableError error) {
  switch (error) {
    case StringTableError::kNone: return "no error";
    case StringTableError::kTruncated: return "string block is cut short";
    case StringTableError::kBadBlockId: return "string block has a name or an id outside 1..4096";
  }
  // Reached only for values outside the enum.
  return "unknown error";
}

std::optional<StringBlock> ParseStringBlock(std::span<const uint8_t> data, StringTableError* error) {
  ByteCursor c(data);
  StringBlock block;
  for (std::u16string& s : block) {
    uint16_t length = c.U16();
    s = c.Utf16(length);
  }
  // Whether all 16 reads fit is checked once, after the last read.
  if (!c.ok()) {
    if (error) *error = StringTableError::kTruncated;
    return std::nullopt;
  }
  if (error) *error = StringTableError::kNone;
  return block;
}

std::optional<std::u16string> FindString(const PeImage& image, uint16_t id,
                                         std::optional<uint16_t> language) {
  const ResourceEntry* entry = image.Find(ResourceKey::FromId(kRtString),
                                          ResourceKey::FromId(StringBlockId(id)), language);
  if (!entry) return std::nullopt;
  std::optional<StringBlock> block = ParseStringBlock(entry->data);
  if (!block) return std::nullopt;
  // The low 4 bits pick the slot: id 0x123 lies in block 0x13, slot 3.
  std::u16string& text = (*block)[id & 0xF];
  if (text.empty()) return std::nullopt;
  return std::move(text);
}

std::optional<std::vector<StringTableEntry>> ListStrings(const PeImage& image,
                                                         StringTableError* error) {
  auto fail = [error](StringTableError e) -> std::optional<std::vector<StringTableEntry>> {
    if (error) *error = e;
    return std::nullopt;
  };
  std::vector<StringTableEntry> out;
  for (const ResourceEntry& r : image.resources()) {
    if (!r.type.Matches(ResourceKey::FromId(kRtString))) continue;
    // StringBlockId(0xFFFF) is 4096, so valid block ids run from 1 to 4096. Name keys and 0 are
    // refused.
    if (!r.name.isId() || r.name.id() == 0 || r.name.id() > StringBlockId(0xFFFF)) return fail(StringTableError::kBadBlockId);
    StringTableError e = StringTableError::kNone;
    std::optional<StringBlock> block = ParseStringBlock(r.data, &e);
    if (!block) return fail(e);
    // Block 0x13 starts at string 0x120. Block 4096 ends at 65535, so firstId + i always fits 16
    // bits.
    uint32_t firstId = (uint32_t{r.name.id()} - 1) * 16;
    for (size_t i = 0; i < block->size(); ++i) {
      if ((*block)[i].empty()) continue;
      out.push_back({static_cast<uint16_t>(firstId + i), r.language, std::move((*block)[i])});
    }
  }
  if (error) *error = StringTableError::kNone;
  return out;
}

}  // namespace formats::pe

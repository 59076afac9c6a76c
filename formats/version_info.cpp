/*
 * Parses a VS_VERSIONINFO tree into VersionBlock nodes and answers path queries over it.
 * ParseBlock reads a block's header, key and value, then recurses into children up to the block's
 * own length. Parse checks the root key and decodes the root value as fixed file info. FindBlock
 * walks a backslash path through children by case-insensitive key, and Query, StringValue and
 * translations all go through it. Block values are spans into the caller's data, so that data must
 * outlive the VersionInfo.
 */
#include "formats/version_info.h"

#include <algorithm>
#include <utility>

#include "formats/pe_bytes.h"
#include "formats/pe_text.h"

namespace formats::pe {

// Any value outside the enum falls through to "unknown error".
const char* VersionErrorText(VersionError error) {
  switch (error) {
    case VersionError::kNone: return "no error";
    case VersionError::kTruncated: return "version data is cut short";
    case VersionError::kBadBlockLength: return "version block length is smaller than its header or larger than its parent";
    case VersionError::kNotVersionInfo: return "data is not a VS_VERSION_INFO block";
    case VersionError::kBadFixedInfo: return "fixed file info is too short or lacks its signature";
    case VersionError::kTooDeep: return "version blocks are nested too deeply";
  }
  return "unknown error";
}

namespace {

constexpr size_t kBlockHeaderSize = 6;  // wLength, wValueLength, wType
// VS_FIXEDFILEINFO is thirteen 32-bit fields.
constexpr size_t kFixedInfoSize = 52;
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;
// Real trees are four deep (root, StringFileInfo, table, string); the margin
// keeps odd but harmless files readable while bounding the recursion.
constexpr int kMaxDepth = 8;

// Returns the UTF-16 text of bytes up to the first NUL (an odd last byte is
// ignored).
std::u16string TextOf(std::span<const uint8_t> bytes) {
  std::u16string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // Little-endian: the low byte comes first.
    char16_t c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

// Parses the block at start, which must end by limit. Offsets count from the
// start of data, the frame in which the 4-byte alignment holds.
VersionError ParseBlock(std::span<const uint8_t> data, size_t start, size_t limit, int depth,
                        VersionBlock* out) {
  // Depth is 0 at the root, so at most kMaxDepth + 1 levels are read before kTooDeep.
  if (depth > kMaxDepth) return VersionError::kTooDeep;
  // The cursor sees only bytes before limit, so a length field lying past the parent's end reports
  // kTruncated.
  ByteCursor header(data.first(limit), start);
  uint16_t length = header.U16();
  if (!header.ok()) return VersionError::kTruncated;
  // For example, with start 40 and limit 100, lengths 6 to 60 are accepted, ending the block
  // between 46 and 100.
  if (length < kBlockHeaderSize || length > limit - start) return VersionError::kBadBlockLength;
  size_t end = start + length;

  // This cursor is bounded by the block's own end, so the key and value cannot run into a sibling.
  ByteCursor c(data.first(end), start + 2);
  uint16_t valueLength = c.U16();
  uint16_t type = c.U16();
  out->key = c.Utf16z();
  if (!c.ok()) return VersionError::kTruncated;
  out->isText = type == 1;
  c.AlignTo(4);
  // Text lengths count UTF-16 units, binary ones bytes. Some tools get the
  // unit wrong; the value is cut at the block end rather than refused.
  size_t valueBytes = out->isText ? size_t{valueLength} * 2 : valueLength;
  // For example, a text value length of 12 spans 24 bytes; if only 20 bytes remain in the block,
  // those 20 are kept.
  out->value = c.Bytes(std::min(valueBytes, c.remaining()));

  for (;;) {
    c.AlignTo(4);
    // Fewer bytes than a header can only be padding, so the child list ends.
    if (c.remaining() < kBlockHeaderSize) break;
    size_t childStart = c.pos();
    if (data[childStart] == 0 && data[childStart + 1] == 0) break;  // zero padding
    VersionBlock child;
    // Each child must end by this block's end, and any error in a child fails the whole parse.
    if (VersionError e = ParseBlock(data, childStart, end, depth + 1, &child); e != VersionError::kNone) {
      return e;
    }
    // Moves past the child by its own wLength, read again from data; the next pass aligns to 4.
    c.Seek(childStart + (data[childStart] | (data[childStart + 1] << 8)));
    out->children.push_back(std::move(child));
  }
  return VersionError::kNone;
}

// Returns the first match, so among duplicate keys the earlier block wins.
const VersionBlock* FindChild(const VersionBlock& parent, std::u16string_view key) {
  for (const VersionBlock& child : parent.children) {
    if (EqualsIgnoreCase(child.key, key)) return &child;
  }
  return nullptr;
}

}  // namespace

std::optional<VersionInfo> VersionInfo::Parse(std::span<const uint8_t> data, VersionError* error) {
  auto fail = [error](VersionError e) -> std::optional<VersionInfo> {
    if (error) *error = e;
    return std::nullopt;
  };
  if (data.size() < kBlockHeaderSize) return fail(VersionError::kTruncated);
  // Checking the root length against data here makes a short buffer report kTruncated instead of
  // the kBadBlockLength that ParseBlock would give.
  size_t rootLength = data[0] | (data[1] << 8);
  if (rootLength > data.size()) return fail(VersionError::kTruncated);

  VersionInfo info;
  // The whole data is the limit, and bytes after the root's length are never read.
  if (VersionError e = ParseBlock(data, 0, data.size(), 0, &info.root_); e != VersionError::kNone) {
    return fail(e);
  }
  if (!EqualsIgnoreCase(info.root_.key, u"VS_VERSION_INFO")) return fail(VersionError::kNotVersionInfo);
  // A root without a value leaves fixed_ empty. A value too short for all thirteen fields fails
  // the c.ok() check.
  if (!info.root_.value.empty()) {
    ByteCursor c(info.root_.value);
    FixedFileInfo f;
    f.signature = c.U32();
    f.structVersion = c.U32();
    f.fileVersionMS = c.U32();
    f.fileVersionLS = c.U32();
    f.productVersionMS = c.U32();
    f.productVersionLS = c.U32();
    f.fileFlagsMask = c.U32();
    f.fileFlags = c.U32();
    f.fileOS = c.U32();
    f.fileType = c.U32();
    f.fileSubtype = c.U32();
    f.fileDateMS = c.U32();
    f.fileDateLS = c.U32();
    static_assert(kFixedInfoSize == 13 * 4);
    if (!c.ok() || f.signature != kFixedInfoSignature) return fail(VersionError::kBadFixedInfo);
    info.fixed_ = f;
  }
  if (error) *error = VersionError::kNone;
  return info;
}

std::vector<Translation> VersionInfo::translations() const {
  std::vector<Translation> out;
  // Keys compare without regard to case, so any spelling of "Translation" in any letter case
  // matches.
  const VersionBlock* block = FindBlock(u"\\VarFileInfo\\Translation");
  if (!block) return out;
  // Each pair takes 4 bytes, language then code page, both little-endian. A trailing partial pair
  // is ignored.
  for (size_t i = 0; i + 4 <= block->value.size(); i += 4) {
    const uint8_t* p = block->value.data() + i;
    out.push_back({static_cast<uint16_t>(p[0] | (p[1] << 8)), static_cast<uint16_t>(p[2] | (p[3] << 8))});
  }
  return out;
}

const VersionBlock* VersionInfo::FindBlock(std::u16string_view subBlock) const {
  const VersionBlock* block = &root_;
  while (!subBlock.empty()) {
    size_t slash = subBlock.find(u'\\');
    std::u16string_view part = subBlock.substr(0, slash);
    subBlock = slash == std::u16string_view::npos ? std::u16string_view() : subBlock.substr(slash + 1);
    // Empty parts, from a leading, trailing or doubled backslash, are skipped, so "\" and "" stay
    // at the root.
    if (part.empty()) continue;
    block = FindChild(*block, part);
    if (!block) return nullptr;
  }
  return block;
}

std::optional<VersionValue> VersionInfo::Query(std::u16string_view subBlock) const {
  const VersionBlock* block = FindBlock(subBlock);
  // A text block with an empty value still answers with empty text; only binary blocks need bytes.
  if (!block || (!block->isText && block->value.empty())) return std::nullopt;
  VersionValue value;
  value.isText = block->isText;
  value.bytes = block->value;
  if (block->isText) value.text = TextOf(block->value);
  return value;
}

std::optional<std::u16string> VersionInfo::StringValue(Translation translation,
                                                       std::u16string_view key) const {
  const VersionBlock* table = FindBlock(u"\\StringFileInfo\\" + TableName(translation));
  if (!table) return std::nullopt;
  // The entry key is matched without regard to case, as in FindBlock.
  const VersionBlock* entry = FindChild(*table, key);
  if (!entry) return std::nullopt;
  // Entries under StringFileInfo are text whatever their wType says.
  return TextOf(entry->value);
}

std::u16string VersionInfo::TableName(Translation translation) {
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  // For example, language 0x0409 and code page 0x04E4 give v = 0x040904E4. The digits are filled
  // from the right, one nibble per step, giving "040904e4".
  uint32_t v = (uint32_t{translation.language} << 16) | translation.codePage;
  std::u16string name(8, u'0');
  for (int i = 7; i >= 0; --i, v >>= 4) name[static_cast<size_t>(i)] = kHex[v & 0xF];
  return name;
}

}  // namespace formats::pe

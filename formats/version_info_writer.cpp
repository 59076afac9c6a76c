/*
 * Builds VS_VERSIONINFO bytes from a VersionResourceSpec. The spec becomes a tree of Node values:
 * the root with its fixed info, then StringFileInfo with its tables, then VarFileInfo. Encode
 * writes that tree depth first and little-endian, and patches each block's wLength once its
 * children are written. Text is stored as UTF-16 with a terminating zero and counted in units, and
 * binary values are counted in bytes, matching what VersionInfo::Parse reads.
 */
#include "formats/version_info_writer.h"

#include <utility>

namespace formats::pe {

namespace {

constexpr uint32_t kSignature = 0xFEEF04BD;
constexpr uint32_t kStructVersion = 0x00010000;

// One block to encode.
struct Node {
  std::u16string key;
  bool text = false;
  std::vector<uint8_t> value;
  uint16_t valueLength = 0;  // as stored: UTF-16 units for text, bytes otherwise
  std::vector<Node> children;
};

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v));
  Put16(out, static_cast<uint16_t>(v >> 16));
}

void Align4(std::vector<uint8_t>& out) {
  while (out.size() % 4) out.push_back(0);
}

// Encodes node at the end of out (which is 4-byte aligned); false when a
// length does not fit its 16-bit field.
bool Encode(const Node& node, std::vector<uint8_t>& out, std::string* error) {
  const size_t start = out.size();
  // wLength is known only after the children are written, so this placeholder is patched at the
  // end.
  Put16(out, 0);  // wLength, set below
  Put16(out, node.valueLength);
  Put16(out, node.text ? 1 : 0);
  for (char16_t c : node.key) Put16(out, static_cast<uint16_t>(c));
  // Terminates the key; the value then starts 4-byte aligned.
  Put16(out, 0);
  Align4(out);
  // No padding follows the value itself. Padding before the next sibling is added by the parent's
  // loop and counts only in the parent's length.
  out.insert(out.end(), node.value.begin(), node.value.end());
  for (const Node& child : node.children) {
    Align4(out);
    if (!Encode(child, out, error)) return false;
  }
  const size_t length = out.size() - start;
  // Each block checks its own total after its children, so the innermost block that passes 65535
  // bytes is the one that fails.
  if (length > 0xFFFF) {
    if (error) *error = "version block is longer than 65535 bytes";
    return false;
  }
  // Patches the length into the placeholder, low byte first.
  out[start] = static_cast<uint8_t>(length);
  out[start + 1] = static_cast<uint8_t>(length >> 8);
  return true;
}

Node TextNode(std::u16string key, const std::u16string& text) {
  Node n{std::move(key), true, {}, 0, {}};
  for (char16_t c : text) Put16(n.value, static_cast<uint16_t>(c));
  Put16(n.value, 0);
  // The count includes the terminating zero: the text "1.0" gives a valueLength of 4 and 8 value
  // bytes.
  n.valueLength = static_cast<uint16_t>(text.size() + 1);
  return n;
}

}  // namespace

FixedFileInfo MakeFixedFileInfo(const uint16_t (&fileVersion)[4], const uint16_t (&productVersion)[4]) {
  FixedFileInfo f;
  f.signature = kSignature;
  f.structVersion = kStructVersion;
  f.fileVersionMS = (uint32_t{fileVersion[0]} << 16) | fileVersion[1];
  f.fileVersionLS = (uint32_t{fileVersion[2]} << 16) | fileVersion[3];
  f.productVersionMS = (uint32_t{productVersion[0]} << 16) | productVersion[1];
  f.productVersionLS = (uint32_t{productVersion[2]} << 16) | productVersion[3];
  f.fileFlagsMask = 0x3F;
  f.fileOS = 0x00040004;  // VOS_NT_WINDOWS32
  f.fileType = 1;         // VFT_APP
  return f;
}

std::optional<std::vector<uint8_t>> BuildVersionResource(const VersionResourceSpec& content,
                                                         std::string* error) {
  // 52 is the byte size of the thirteen 32-bit fields written below.
  Node root{u"VS_VERSION_INFO", false, {}, 52, {}};
  const FixedFileInfo& f = content.fixed;
  // The field order must match VS_FIXEDFILEINFO, because Parse reads the fields back in that
  // order.
  for (uint32_t v : {f.signature ? f.signature : kSignature, f.structVersion ? f.structVersion : kStructVersion,
                     f.fileVersionMS, f.fileVersionLS, f.productVersionMS, f.productVersionLS,
                     f.fileFlagsMask, f.fileFlags, f.fileOS, f.fileType, f.fileSubtype, f.fileDateMS,
                     f.fileDateLS}) {
    Put32(root.value, v);
  }
  if (!content.stringTables.empty()) {
    // StringFileInfo and each table are text blocks with no value of their own, only children.
    Node strings{u"StringFileInfo", true, {}, 0, {}};
    for (const VersionStringTable& table : content.stringTables) {
      Node block{VersionInfo::TableName(table.translation), true, {}, 0, {}};
      for (const auto& [key, text] : table.strings) block.children.push_back(TextNode(key, text));
      strings.children.push_back(std::move(block));
    }
    root.children.push_back(std::move(strings));
  }
  if (!content.translations.empty()) {
    Node translation{u"Translation", false, {}, 0, {}};
    for (const Translation& t : content.translations) {
      Put16(translation.value, t.language);
      Put16(translation.value, t.codePage);
    }
    // A binary length counts bytes, 4 per pair.
    translation.valueLength = static_cast<uint16_t>(translation.value.size());
    // VarFileInfo is flagged as text with no value, while its Translation child stays binary.
    Node vars{u"VarFileInfo", true, {}, 0, {std::move(translation)}};
    root.children.push_back(std::move(vars));
  }
  std::vector<uint8_t> out;
  // Encode starts on an empty, and so aligned, buffer.
  if (!Encode(root, out, error)) return std::nullopt;
  return out;
}

}  // namespace formats::pe

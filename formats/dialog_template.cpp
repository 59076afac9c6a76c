/*
 * Turns the bytes of a dialog template into a DialogTemplate by walking one ByteCursor through the
 * header, the optional font block and then each control in order. The header picks the classic or
 * extended layout, and that flag then decides which fields, and which id width, every item reads.
 * Name-or-ordinal fields go through ReadNameOrOrdinal. Short data is caught by testing the
 * cursor's ok() once after the header and once per item, not after each read.
 */
#include "formats/dialog_template.h"

#include <utility>

#include "formats/pe_bytes.h"

namespace formats::pe {

const char* DialogErrorText(DialogError error) {
  switch (error) {
    case DialogError::kNone: return "no error";
    case DialogError::kTruncated: return "dialog template is cut short";
    case DialogError::kUnsupportedVersion: return "extended dialog template has an unknown version";
  }
  // Reached only for a value outside the listed enumerators, since the switch returns for each of
  // them.
  return "unknown error";
}

const char* ControlClassName(uint16_t ordinal) {
  switch (ordinal) {
    case 0x0080: return "Button";
    case 0x0081: return "Edit";
    case 0x0082: return "Static";
    case 0x0083: return "ListBox";
    case 0x0084: return "ScrollBar";
    case 0x0085: return "ComboBox";
    default: return nullptr;
  }
}

namespace {

// A first WORD of 0 gives kNone, and 0xFFFF makes the next WORD the ordinal (bytes FF FF 80 00
// give ordinal 0x0080). Any other value is the first character of a string, so the cursor is
// rewound to start to read the whole zero-terminated string.
NameOrOrdinal ReadNameOrOrdinal(ByteCursor& c) {
  NameOrOrdinal out;
  size_t start = c.pos();
  uint16_t first = c.U16();
  if (first == 0) return out;
  if (first == 0xFFFF) {
    out.kind = NameOrOrdinal::Kind::kOrdinal;
    out.ordinal = c.U16();
    return out;
  }
  c.Seek(start);
  out.kind = NameOrOrdinal::Kind::kString;
  out.text = c.Utf16z();
  return out;
}

}  // namespace

std::optional<DialogTemplate> ParseDialogTemplate(std::span<const uint8_t> data, DialogError* error) {
  auto fail = [error](DialogError e) -> std::optional<DialogTemplate> {
    if (error) *error = e;
    return std::nullopt;
  };
  ByteCursor c(data);
  DialogTemplate d;
  uint16_t itemCount = 0;
  // The extended layout opens with version 1 and signature 0xFFFF, so the signature WORD at bytes
  // 2-3 is tested before anything is read; the version is then checked separately.
  if (data.size() >= 4 && data[2] == 0xFF && data[3] == 0xFF) {
    uint16_t version = c.U16();
    if (version != 1) return fail(DialogError::kUnsupportedVersion);
    d.extended = true;
    c.Skip(2);  // signature
    d.helpId = c.U32();
    d.exStyle = c.U32();
    d.style = c.U32();
  } else {
    d.style = c.U32();
    d.exStyle = c.U32();
  }
  // From here both layouts store the same fields in the same order.
  itemCount = c.U16();
  d.x = c.I16();
  d.y = c.I16();
  d.cx = c.I16();
  d.cy = c.I16();
  d.menu = ReadNameOrOrdinal(c);
  d.windowClass = ReadNameOrOrdinal(c);
  d.title = c.Utf16z();
  // The extended layout adds weight, italic and charset between the point size and the face name.
  if (d.style & kDsSetFont) {
    DialogFont font;
    font.pointSize = c.U16();
    if (d.extended) {
      font.weight = c.U16();
      font.italic = c.U8() != 0;
      font.charset = c.U8();
    }
    font.faceName = c.Utf16z();
    d.font = std::move(font);
  }
  // This single check covers every header and font read above.
  if (!c.ok()) return fail(DialogError::kTruncated);

  // No reserve(itemCount): the count is untrusted, and each item must prove
  // itself by fitting in the data.
  for (uint16_t i = 0; i < itemCount; ++i) {
    // Each item starts on a DWORD boundary, so padding left after the previous item's strings or
    // creation data is skipped.
    c.AlignTo(4);
    DialogItem item;
    if (d.extended) {
      item.helpId = c.U32();
      item.exStyle = c.U32();
      item.style = c.U32();
    } else {
      item.style = c.U32();
      item.exStyle = c.U32();
    }
    item.x = c.I16();
    item.y = c.I16();
    item.cx = c.I16();
    item.cy = c.I16();
    // The id is a DWORD in the extended layout and a WORD in the classic one.
    item.id = d.extended ? c.U32() : c.U16();
    item.windowClass = ReadNameOrOrdinal(c);
    item.title = ReadNameOrOrdinal(c);
    uint16_t extra = c.U16();
    auto creation = c.Bytes(extra);
    // The check comes before the copy, so the creation bytes of a truncated item are never copied
    // and the item is not kept.
    if (!c.ok()) return fail(DialogError::kTruncated);
    item.creationData.assign(creation.begin(), creation.end());
    d.items.push_back(std::move(item));
  }
  if (error) *error = DialogError::kNone;
  return d;
}

}  // namespace formats::pe

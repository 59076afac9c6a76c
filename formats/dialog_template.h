// Reading dialog templates (RT_DIALOG data) in both layouts: the classic
// DLGTEMPLATE and the extended DLGTEMPLATEEX.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace formats::pe {

// Why a dialog template was refused.
enum class DialogError {
  kNone,
  kTruncated,           // a fixed field, string or creation data runs past the end
  kUnsupportedVersion,  // extended signature with a version other than 1
};

// Returns a one-line English description of error.
const char* DialogErrorText(DialogError error);

// Style bit that puts a font description in the template (DS_SETFONT;
// DS_SHELLFONT includes it).
inline constexpr uint32_t kDsSetFont = 0x40;

// A template field that is absent, an ordinal (0xFFFF prefix) or a string.
// An empty string is stored as the same single 0 WORD as an absent field, so
// it reads back as kNone.
struct NameOrOrdinal {
  enum class Kind { kNone, kOrdinal, kString };
  Kind kind = Kind::kNone;
  uint16_t ordinal = 0;
  std::u16string text;
  friend bool operator==(const NameOrOrdinal&, const NameOrOrdinal&) = default;
};

// The font block of a template with DS_SETFONT. The classic layout stores no
// weight, italic or charset: those stay 0.
struct DialogFont {
  uint16_t pointSize = 0;
  uint16_t weight = 0;
  bool italic = false;
  uint8_t charset = 0;
  std::u16string faceName;
};

// One control of the dialog.
struct DialogItem {
  uint32_t helpId = 0;  // extended layout only
  uint32_t exStyle = 0;
  uint32_t style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  uint32_t id = 0;  // a WORD in the classic layout
  NameOrOrdinal windowClass;
  NameOrOrdinal title;
  std::vector<uint8_t> creationData;
};

// A whole dialog template.
struct DialogTemplate {
  bool extended = false;
  uint32_t helpId = 0;  // extended layout only
  uint32_t exStyle = 0;
  uint32_t style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  NameOrOrdinal menu;
  NameOrOrdinal windowClass;
  std::u16string title;
  std::optional<DialogFont> font;
  std::vector<DialogItem> items;
};

// Returns the parsed template, or nullopt with *error (when given) saying
// why. The layout is told by the first two WORDs: 1 then 0xFFFF means
// DLGTEMPLATEEX. Bytes after the last item are ignored.
std::optional<DialogTemplate> ParseDialogTemplate(std::span<const uint8_t> data,
                                                  DialogError* error = nullptr);

// Returns the class name of a predefined control ordinal ("Button" for
// 0x0080 ... "ComboBox" for 0x0085), or nullptr for any other value.
const char* ControlClassName(uint16_t ordinal);

}  // namespace formats::pe

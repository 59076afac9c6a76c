/*
 * Turns a text file's bytes into UTF-8, choosing the encoding by byte-order mark or else by trying
 * UTF-8 before code page 932. It also provides the helpers for the profile-style parsing that
 * follows: splitting text into numbered line views, trimming blanks and comparing names without
 * regard to ASCII case. SplitLines's views point into the string they are given, so that string
 * must outlive them.
 */
#include "formats/text_file.h"

#include "formats/cp932.h"
#include "formats/utf8.h"

namespace formats {

namespace {

// Returns the UTF-16 units of bytes; an odd last byte is dropped.
std::u16string Utf16Units(std::string_view bytes, bool bigEndian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    // Each unit is built from a byte pair: bytes 0x41 0x00 give 0x0041 when read little-endian and
    // 0x4100 when read big-endian.
    units.push_back(static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a));
  }
  return units;
}

}  // namespace

std::optional<std::string> DecodeTextFile(std::string_view bytes, std::string* error) {
  if (bytes.starts_with("\xFF\xFE")) return Utf16ToUtf8(Utf16Units(bytes.substr(2), false));
  if (bytes.starts_with("\xFE\xFF")) return Utf16ToUtf8(Utf16Units(bytes.substr(2), true));
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    std::string_view text = bytes.substr(3);
    bool valid = true;
    // The converted text is discarded; only the validity flag is wanted.
    Utf8ToUtf16(text, &valid);
    if (valid) return std::string(text);
    // Name the first line that is not UTF-8, so the author can find it.
    for (const TextLine& line : SplitLines(text)) {
      Utf8ToUtf16(line.text, &valid);
      if (!valid) {
        if (error) *error = "line " + std::to_string(line.number) + ": not UTF-8 text (the file starts with a UTF-8 mark)";
        return std::nullopt;
      }
    }
    return std::string(text);
  }
  bool valid = true;
  Utf8ToUtf16(bytes, &valid);
  if (valid) return std::string(bytes);
  // Any input without a mark that is not well-formed UTF-8 is read as code page 932.
  return Cp932ToUtf8(bytes);
}

std::vector<TextLine> SplitLines(std::string_view text) {
  std::vector<TextLine> lines;
  std::size_t start = 0;
  int number = 1;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    lines.push_back({number++, text.substr(start, end - start)});
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return lines;
}

std::string_view TrimProfileBlanks(std::string_view text) {
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '\x1A';
  };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool EqualsNoCaseAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only a to z are folded, so bytes outside ASCII must match exactly.
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace formats

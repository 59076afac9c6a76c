// Answers GetPrivateProfileStringA / GetPrivateProfileIntA questions about a
// profile (INI) file from the file's bytes alone, exactly as Wine's kernel32
// answers them for the same bytes on a Japanese (code page 932) machine.
//
// How the file is read, as observed under Wine:
// - A UTF-16LE, UTF-16BE or UTF-8 byte-order mark selects that encoding;
//   anything else is ANSI (code page 932), including BOM-less UTF-8 and
//   BOM-less UTF-16. Results are handed back in ANSI, so text that came from
//   UTF-8 or UTF-16 is converted (unmappable characters become '?').
// - Lines end at CR, LF or CR LF. Leading and trailing blanks (space, tab,
//   LF, VT, FF, CR and Ctrl-Z; not the ideographic space) are dropped.
// - "[name]" starts a section; the name runs to the last ']' on the line and
//   is trimmed; text after it is ignored. A line starting with '[' without
//   any ']' is ignored. Lines before the first section belong to a section
//   named "". When a section name appears twice, only the first is seen.
// - Any other line is a key: "name=value" splits at the first '=', both
//   sides trimmed; a line without '=' is a key with no value, which reads as
//   absent (and hides a later key of the same name). ';' starts no comment
//   here: ";x=1" is a key named ";x". The first of two equal keys wins.
// - Section and key names match ignoring the case of ASCII letters only, and
//   the names asked for are trimmed too. A value quoted with matching "..."
//   or '...' loses the quotes. A zero byte ends a name or value.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace platform::sim {

// As GetPrivateProfileStringA(section, key, defaultValue, out, size, file)
// on a file holding fileBytes. Returns the number of bytes written before the
// terminating zero. The value (or, when the key is absent or has no value,
// defaultValue without its trailing spaces; null counts as "") is cut to
// size - 1 characters and terminated; size 0 writes nothing. Like Wine, when
// the ANSI form does not fit in size - 1 bytes (a double-byte character at
// the end), the characters that fit are written, the return value is
// size - 1, out[size - 1] is the zero and the bytes between are left as they
// were. A null key lists the section's keys that have values (not those
// starting with ';'), each followed by a zero, plus a final zero; a list
// that does not fit is cut and returns size - 2; an empty list (or one
// whose first name is empty) gives defaultValue instead. A null section
// writes an empty string and returns 0 (section names are not listed).
uint32_t ProfileGetString(std::string_view fileBytes, const char* section, const char* key,
                          const char* defaultValue, char* out, uint32_t size);

// As GetPrivateProfileIntA(section, key, defaultValue, file) on a file
// holding fileBytes. Returns defaultValue (as its unsigned 32-bit pattern)
// when the key is absent, has no value or its value is empty; otherwise the
// number at the start of the value's first 29 characters: blanks skipped, an
// optional sign, "0x", "0o" or "0b" for base 16, 8 or 2, digits until the
// first that does not belong, wrapping modulo 2^32 (so "4106621440" gives
// 4106621440 and "-1" gives 4294967295); no digits give 0. A null section or
// key gives defaultValue.
uint32_t ProfileGetInt(std::string_view fileBytes, const char* section, const char* key, int32_t defaultValue);

// A profile file read once: its answers are those of ProfileGetString and
// ProfileGetInt for the same bytes, each found through an index, so that a
// reader asking for every key of a large file takes time in proportion to
// the file rather than to its square.
class ProfileDocument {
 public:
  explicit ProfileDocument(std::string_view fileBytes);
  ~ProfileDocument();
  ProfileDocument(ProfileDocument&&) noexcept;
  ProfileDocument& operator=(ProfileDocument&&) noexcept;

  // As ProfileGetString on the document's bytes.
  uint32_t GetString(const char* section, const char* key, const char* defaultValue, char* out,
                     uint32_t size) const;
  // As ProfileGetInt on the document's bytes.
  uint32_t GetInt(const char* section, const char* key, int32_t defaultValue) const;
  // true when the section is there and its first key of that name has a
  // value (a line with '='), so that a lookup does not fall back to the default.
  bool HasValue(const char* section, const char* key) const;
  // true when a section of that name is there.
  bool HasSection(const char* section) const;

  struct Parsed;

 private:
  std::unique_ptr<Parsed> parsed_;
};

}  // namespace platform::sim

/*
 * Reads and writes the text .reg files of the simulated registry. On import, DecodeText picks the
 * encoding and SplitLines cuts the text into numbered lines. Parser then turns those lines into a
 * list of Change records. ImportRegFile applies the changes, in file order, to a copy of the
 * registry and assigns the copy back at the end, so a decode or parse error leaves the registry as
 * it was. Export writes REGEDIT4 text in code page 932 with CR LF line ends, visiting each root
 * and then its subkeys depth first; a value that cannot be read back exactly from "..." or dword:
 * form is written as hex.
 */
#include "platform/sim/reg_file.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "formats/cp932.h"
#include "formats/utf8.h"

namespace platform::sim {
namespace {

// With this header, hex data of string types is taken byte for byte as stored.
constexpr std::u16string_view kHeaderVersion4 = u"REGEDIT4";
// With this header, hex data of string types is UTF-16LE and is converted to code page 932 on
// import (unicodeHex_).
constexpr std::u16string_view kHeaderVersion5 = u"Windows Registry Editor Version 5.00";
// Export wraps hex lists so that no line grows past this many characters.
constexpr std::size_t kExportLineWidth = 80;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view TrimLeft(std::u16string_view s) {
  std::size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return s.substr(i);
}

// Returns -1 for anything that is not a hex digit, and callers test for >= 0.
int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// These are the types whose hex data in a version 5 file is read as UTF-16LE.
bool IsStringType(uint32_t type) { return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz; }

// Quotes file text inside an error message.
std::string Quote(std::u16string_view text) { return "\"" + formats::Utf16ToUtf8(text) + "\""; }

// text views the decoded buffer owned by ImportRegFile, which outlives the parser; number is the
// 1-based line in the file.
struct Line {
  std::u16string_view text;
  int number;
};

// CR, LF and CR LF each end a line, so "a\r\nb\rc" gives "a" (1), "b" (2), "c" (3); a final line
// end adds no empty line, and "" gives no lines.
std::vector<Line> SplitLines(std::u16string_view text) {
  std::vector<Line> lines;
  int number = 1;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\r' && text[i] != u'\n') continue;
    lines.push_back({text.substr(start, i - start), number++});
    // A CR LF pair is one line end, so the LF is skipped here.
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  // The last line has no line end of its own.
  if (start < text.size()) lines.push_back({text.substr(start), number});
  return lines;
}

// Returns the number of the line holding byte offset `at`, counting CR, LF
// and CR LF as line ends.
int LineNumberAt(std::string_view bytes, std::size_t at) {
  int number = 1;
  for (std::size_t i = 0; i < at && i < bytes.size(); ++i) {
    // A CR counts only when no LF follows it, so CR LF is counted once, at its LF.
    if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n'))) ++number;
  }
  return number;
}

// Returns the offset of the first line of `bytes` that is not well-formed
// UTF-8, or npos.
std::size_t FirstInvalidUtf8Line(std::string_view bytes) {
  std::size_t start = 0;
  // Using <= also checks the empty piece after a final line end; the empty piece between CR and LF
  // is valid and costs nothing.
  while (start <= bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = bytes.size();
    bool valid = true;
    formats::Utf8ToUtf16(bytes.substr(start, end - start), &valid);
    // Returns the start offset of the bad line, which the caller turns into a number with
    // LineNumberAt.
    if (!valid) return start;
    start = end + 1;
  }
  return std::string_view::npos;
}

bool HasNonAscii(std::string_view bytes) {
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// Reads the file's bytes as text (see ImportRegFile for how the encoding is
// chosen).
bool DecodeText(std::string_view bytes, std::u16string* text, std::string* error) {
  // UTF-16LE with a byte-order mark: each byte pair is low byte first, so 41 00 gives u'A'.
  if (bytes.starts_with("\xFF\xFE")) {
    bytes.remove_prefix(2);
    text->clear();
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      text->push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    // An odd final byte is dropped by the loop above and reported at the last decoded line.
    if (bytes.size() % 2 != 0) {
      const std::size_t lines = SplitLines(*text).size();
      *error = "line " + std::to_string(lines == 0 ? 1 : lines) +
               ": the file ends in the middle of a UTF-16 character";
      return false;
    }
    return true;
  }
  if (bytes.starts_with("\xFE\xFF")) {
    *error = "line 1: UTF-16 big-endian files are not supported; save the file as UTF-16LE";
    return false;
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    bytes.remove_prefix(3);
    // With a UTF-8 mark, invalid UTF-8 is an error instead of a fallback to code page 932.
    if (std::size_t bad = FirstInvalidUtf8Line(bytes); bad != std::string_view::npos) {
      *error = "line " + std::to_string(LineNumberAt(bytes, bad)) +
               ": not valid UTF-8, although the file starts with a UTF-8 byte-order mark";
      return false;
    }
    *text = formats::Utf8ToUtf16(bytes);
    return true;
  }
  // Without a mark, the text is taken as UTF-8 only when it is valid UTF-8 holding a non-ASCII
  // byte; everything else, including pure ASCII, goes through code page 932.
  bool valid = false;
  std::u16string utf8 = formats::Utf8ToUtf16(bytes, &valid);
  *text = valid && HasNonAscii(bytes) ? std::move(utf8) : formats::Cp932ToUtf16(bytes);
  return true;
}

// One change the file asks for, applied once the whole file has parsed.
struct Change {
  // Change records are kept in file order; type and data matter only for kSetValue.
  enum class Kind { kCreateKey, kDeleteTree, kSetValue, kDeleteValue };
  Kind kind;
  RootKey root;
  std::string path;
  std::string name;
  uint32_t type = kRegNone;
  std::string data;
};

// Parser is single-use and stops at the first error, keeping its text in message_. index_ is
// shared with NextContinuationLine, which moves it past continued hex lines so that the loop in
// Parse resumes after them.
class Parser {
 public:
  explicit Parser(std::vector<Line> lines) : lines_(std::move(lines)) {}

  // Changes are appended as lines parse; on failure the list is partial and the caller drops it.
  bool Parse(std::vector<Change>* changes, std::string* error) {
    changes_ = changes;
    if (!ParseHeader()) return Report(error);
    for (index_ = 1; index_ < lines_.size(); ++index_) {
      const std::u16string_view text = TrimLeft(lines_[index_].text);
      bool ok = true;
      // Leading blanks are trimmed first, so indented comments and blank lines are skipped as
      // well.
      if (text.empty() || text[0] == u';' || text[0] == u'#') continue;
      if (text[0] == u'[') {
        ok = ParseSection(text);
      } else {
        ok = ParseValue(text);
      }
      if (!ok) return Report(error);
    }
    return true;
  }

 private:
  bool Fail(std::string what) {
    const int number = index_ < lines_.size() ? lines_[index_].number : (lines_.empty() ? 1 : lines_.back().number);
    message_ = "line " + std::to_string(number) + ": " + std::move(what);
    return false;
  }

  bool Report(std::string* error) {
    *error = message_;
    return false;
  }

  // Only an exact match after leading blanks counts, so trailing blanks on the header line fail
  // it.
  bool ParseHeader() {
    index_ = 0;
    const std::u16string_view header = lines_.empty() ? std::u16string_view() : TrimLeft(lines_[0].text);
    if (header == kHeaderVersion4) {
      unicodeHex_ = false;
    } else if (header == kHeaderVersion5) {
      unicodeHex_ = true;
    } else {
      return Fail("not a registry file: the first line must be \"REGEDIT4\" or "
                  "\"Windows Registry Editor Version 5.00\"");
    }
    return true;
  }

  // True when only blanks, or blanks and a ';' comment, remain from pos.
  static bool AtLineEnd(std::u16string_view text, std::size_t pos) {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    return pos == text.size() || text[pos] == u';';
  }

  bool ParseSection(std::u16string_view text) {
    // The last ']' closes the name, so an earlier ']' stays part of the key path.
    const std::size_t close = text.rfind(u']');
    if (close == std::u16string_view::npos) return Fail("missing ']' at the end of the key name");
    if (!AtLineEnd(text, close + 1)) return Fail("unexpected text after ']'");
    std::u16string_view inner = text.substr(1, close - 1);
    // "[-HKEY_...\\path]" deletes the key with all its subkeys.
    const bool deleting = !inner.empty() && inner[0] == u'-';
    if (deleting) inner.remove_prefix(1);
    const std::size_t slash = inner.find(u'\\');
    const std::u16string_view rootName = inner.substr(0, slash);
    // Without a backslash the section names the root itself and rest is empty.
    std::u16string_view rest = slash == std::u16string_view::npos ? std::u16string_view() : inner.substr(slash + 1);
    if (rootName.empty()) return Fail("empty key name");
    const std::optional<RootKey> root = ParseRootKeyName(formats::Utf16ToCp932(rootName));
    if (!root) {
      return Fail("unknown root key " + Quote(rootName) +
                  " (use a full name such as HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER)");
    }
    // For example "[HKEY_CURRENT_USER\\\\Soft]" leaves rest starting with a backslash.
    if (!rest.empty() && rest[0] == u'\\') return Fail("empty key name after the root key (doubled backslash)");
    std::string path = formats::Utf16ToCp932(rest);
    if (deleting) {
      // SplitPath gives no parts for an empty path, i.e. the root alone.
      if (Registry::SplitPath(path).empty()) return Fail("a root key cannot be deleted");
      changes_->push_back({Change::Kind::kDeleteTree, *root, std::move(path), {}, kRegNone, {}});
      // After a deletion no key is open, so a value line must wait for a new section; afterDelete_
      // picks the error text.
      haveKey_ = false;
      afterDelete_ = true;
      return true;
    }
    if (Registry::ValidatePath(path) != RegStatus::kOk) return Fail("invalid key path " + Quote(rest));
    currentRoot_ = *root;
    currentPath_ = path;
    haveKey_ = true;
    // A section creates its key even when no value lines follow it.
    changes_->push_back({Change::Kind::kCreateKey, *root, std::move(path), {}, kRegNone, {}});
    return true;
  }

  // Reads a "..." string starting at text[pos] == '"'; leaves pos after the
  // closing quote.
  bool ParseQuoted(std::u16string_view text, std::size_t& pos, std::u16string* out) {
    // Skips the opening quote.
    ++pos;
    while (pos < text.size()) {
      const char16_t c = text[pos];
      if (c == u'"') {
        ++pos;
        return true;
      }
      if (c == 0) return Fail("NUL character inside a string");
      if (c != u'\\') {
        out->push_back(c);
        ++pos;
        continue;
      }
      // A backslash as the last character ends the loop and is reported as a missing closing
      // quote.
      if (pos + 1 >= text.size()) break;
      switch (text[pos + 1]) {
        case u'\\': out->push_back(u'\\'); break;
        case u'"': out->push_back(u'"'); break;
        case u'n': out->push_back(u'\n'); break;
        case u'r': out->push_back(u'\r'); break;
        default:
          return Fail("unknown escape sequence " + Quote(text.substr(pos, 2)) +
                      " in a string (only \\\\, \\\", \\n and \\r are allowed)");
      }
      // An escape uses two characters.
      pos += 2;
    }
    return Fail("string without its closing '\"'");
  }

  bool ParseValue(std::u16string_view text) {
    if (!haveKey_) {
      return Fail(afterDelete_ ? "value line after a key deletion; start a [key] section first"
                               : "value line before the first [key] section");
    }
    std::size_t pos = 0;
    std::u16string name;
    // @ names the default value; a quoted "" gives the same empty name.
    if (text[0] == u'@') {
      pos = 1;
    } else if (text[0] == u'"') {
      if (!ParseQuoted(text, pos, &name)) return false;
    } else {
      return Fail("expected a quoted value name or @, found " + Quote(text));
    }
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    if (pos >= text.size() || text[pos] != u'=') return Fail("expected '=' after the value name");
    ++pos;
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    const std::u16string_view data = text.substr(pos);

    // The value goes to the key of the last section; type and data are filled in below.
    Change change{Change::Kind::kSetValue, currentRoot_, currentPath_, formats::Utf16ToCp932(name), kRegNone, {}};
    // "name"=- deletes the value.
    if (data.starts_with(u"-")) {
      if (!AtLineEnd(text, pos + 1)) return Fail("unexpected text after '-'");
      change.kind = Change::Kind::kDeleteValue;
    } else if (data.starts_with(u"\"")) {
      std::u16string value;
      // pos is still at the opening quote, where ParseQuoted expects it.
      if (!ParseQuoted(text, pos, &value)) return false;
      if (!AtLineEnd(text, pos)) return Fail("unexpected text after the closing '\"'");
      change.type = kRegSz;
      change.data = formats::Utf16ToCp932(value);
      // A REG_SZ value is stored in code page 932 with its terminating zero byte.
      change.data.push_back('\0');
    } else if (data.starts_with(u"dword:")) {
      // pos + 6 skips "dword:".
      if (!ParseDword(text, pos + 6, &change.data)) return false;
      change.type = kRegDword;
    } else if (data.starts_with(u"hex")) {
      // pos + 3 skips "hex"; ParseHex sets the type.
      if (!ParseHex(text, pos + 3, &change.type, &change.data)) return false;
    } else {
      return Fail("unrecognised value data " + Quote(data) +
                  " (expected \"text\", dword:, hex:, hex(N): or -)");
    }
    changes_->push_back(std::move(change));
    return true;
  }

  // Takes one to eight hex digits after optional blanks and stores four bytes, low byte first:
  // "0000012c" gives 300, stored as 2c 01 00 00.
  bool ParseDword(std::u16string_view text, std::size_t pos, std::string* data) {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    uint32_t value = 0;
    std::size_t digits = 0;
    for (; pos < text.size() && HexDigit(text[pos]) >= 0; ++pos, ++digits) {
      value = value << 4 | static_cast<uint32_t>(HexDigit(text[pos]));
    }
    // A ninth digit overflows value, but it is counted, so the line is rejected before the value
    // is used.
    if (digits == 0 || digits > 8) return Fail("dword: needs one to eight hex digits");
    if (!AtLineEnd(text, pos)) return Fail("unexpected text after the dword value");
    for (int i = 0; i < 4; ++i) data->push_back(static_cast<char>(value >> (8 * i) & 0xFF));
    return true;
  }

  // Parses "hex:..." or "hex(N):..." from just after "hex".
  bool ParseHex(std::u16string_view text, std::size_t pos, uint32_t* type, std::string* data) {
    *type = kRegBinary;
    // "hex(N):" gives type N read as hex, so "hex(a):" gives type 10; plain "hex:" keeps
    // REG_BINARY.
    if (pos < text.size() && text[pos] == u'(') {
      ++pos;
      uint32_t number = 0;
      std::size_t digits = 0;
      for (; pos < text.size() && HexDigit(text[pos]) >= 0; ++pos, ++digits) {
        number = number << 4 | static_cast<uint32_t>(HexDigit(text[pos]));
      }
      if (digits == 0 || digits > 8 || pos >= text.size() || text[pos] != u')') {
        return Fail("hex(N): needs a type number of one to eight hex digits");
      }
      ++pos;
      *type = number;
    }
    if (pos >= text.size() || text[pos] != u':') return Fail("expected ':' after hex");
    ++pos;

    std::string bytes;
    // afterComma is what allows a "\" continuation; line is replaced by each continuation line in
    // turn.
    bool afterComma = false;  // the last item read was a comma
    std::u16string_view line = text;
    for (;;) {
      while (pos < line.size() && IsBlank(line[pos])) ++pos;
      // A line end or ';' ends the list, so a trailing comma with no "\" is accepted: "01,02,"
      // gives two bytes.
      if (pos >= line.size() || line[pos] == u';') break;
      if (line[pos] == u'\\') {
        if (!afterComma) return Fail("a hex line can only be continued after a comma (\",\\\")");
        // The continuation backslash must be the last thing on its line.
        if (!TrimLeft(line.substr(pos + 1)).empty()) {
          return Fail("unexpected text after the line-continuation backslash");
        }
        if (!NextContinuationLine(&line)) return false;
        pos = 0;
        continue;
      }
      const int high = HexDigit(line[pos]);
      if (high < 0) return Fail("bad hex byte at " + Quote(line.substr(pos)));
      int value = high;
      ++pos;
      // A byte has one or two digits: "1" gives 0x01, "ab" gives 0xab.
      if (pos < line.size() && HexDigit(line[pos]) >= 0) value = value << 4 | HexDigit(line[pos++]);
      if (pos < line.size() && HexDigit(line[pos]) >= 0) return Fail("hex byte with more than two digits");
      bytes.push_back(static_cast<char>(value));
      afterComma = false;
      while (pos < line.size() && IsBlank(line[pos])) ++pos;
      if (pos < line.size() && line[pos] == u',') {
        ++pos;
        afterComma = true;
      } else if (!AtLineEnd(line, pos)) {
        return Fail(line[pos] == u'\\' ? "a hex line can only be continued after a comma (\",\\\")"
                                       : "expected ',' between hex bytes, found " + Quote(line.substr(pos)));
      }
    }
    // Byte pairs become UTF-16 units and then code page 932: 41,00,42,00,00,00 gives "AB" and a
    // zero; an odd last byte is dropped.
    if (unicodeHex_ && IsStringType(*type)) {
      std::u16string units;
      for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              static_cast<unsigned char>(bytes[i + 1]) << 8));
      }
      bytes = formats::Utf16ToCp932(units);
    }
    *data = std::move(bytes);
    return true;
  }

  // Moves to the line that continues a hex list, skipping comment lines.
  bool NextContinuationLine(std::u16string_view* line) {
    for (;;) {
      ++index_;
      if (index_ >= lines_.size()) return Fail("hex data continues past the end of the file");
      const std::u16string_view next = TrimLeft(lines_[index_].text);
      if (next.empty()) return Fail("blank line where the continued hex data was expected");
      if (next[0] == u';' || next[0] == u'#') continue;
      *line = next;
      return true;
    }
  }

  std::vector<Line> lines_;
  std::size_t index_ = 0;
  std::vector<Change>* changes_ = nullptr;
  std::string message_;
  // unicodeHex_ is set by the header line.
  bool unicodeHex_ = false;
  // haveKey_ is true while a [key] section is open for value lines; currentRoot_ and currentPath_
  // name that key.
  bool haveKey_ = false;
  bool afterDelete_ = false;
  RootKey currentRoot_ = RootKey::kLocalMachine;
  std::string currentPath_;
};

// --- export ---------------------------------------------------------------

// true when ANSI text reads back byte for byte after a trip through UTF-16,
// which is how regedit reads a file.
bool SurvivesCodePage(std::string_view text) { return formats::Utf16ToCp932(formats::Cp932ToUtf16(text)) == text; }

// A name holding CR or LF cannot be written on one line of the file.
bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Appends text between quotes, escaping backslashes, quotes and line breaks
// (a 0x5C second byte of a double-byte character is left alone: readers
// decode the text before they look for escapes).
void AppendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    // A double-byte character is copied whole, so a 0x5C second byte is not escaped.
    const std::size_t length = formats::Cp932CharLength(text, i);
    if (length == 2) {
      out.append(text.substr(i, 2));
    } else if (text[i] == '\\' || text[i] == '"') {
      out.push_back('\\');
      out.push_back(text[i]);
    } else if (text[i] == '\n') {
      out.append("\\n");
    } else if (text[i] == '\r') {
      out.append("\\r");
    } else {
      out.push_back(text[i]);
    }
    i += length;
  }
  out.push_back('"');
}

// true when a REG_SZ value can be written as "..." and read back identically:
// one terminating zero, no other zero, no line break, valid text.
bool WritableAsString(const RegValue& v) {
  // "ab\0" qualifies; "ab" without a zero, or "a\0b\0" with an inner zero, is written as hex.
  if (v.data.empty() || v.data.back() != '\0') return false;
  const std::string_view text(v.data.data(), v.data.size() - 1);
  return text.find('\0') == std::string_view::npos && !HasLineBreak(text) && SurvivesCodePage(text);
}

// Writes the prefix, then each byte as two lowercase digits separated by commas, wrapping long
// lists with ",\" and a two-space indent.
void AppendHex(std::string& out, std::string_view prefix, std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::size_t lineStart = out.size();
  out.append(prefix);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const bool last = i + 1 == bytes.size();
    // Room for "xx," and the continuation backslash within the line width;
    // never wrap before the first byte so that ",\" always ends a wrapped line.
    if (i > 0 && out.size() - lineStart + 3 + 1 > kExportLineWidth) {
      out.append("\\\r\n  ");
      // lineStart points before the two-space indent, so the indent counts toward the width of the
      // new line.
      lineStart = out.size() - 2;
    }
    const auto b = static_cast<unsigned char>(bytes[i]);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
    // No comma follows the last byte, which is what ends the list on import.
    if (!last) out.push_back(',');
  }
  out.append("\r\n");
}

// REG_BINARY is "hex:", other types give lowercase hex without leading zeros: type 10 gives
// "hex(a):".
std::string HexTypePrefix(uint32_t type) {
  if (type == kRegBinary) return "hex:";
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string digits;
  // do-while makes type 0 give "hex(0):" and not "hex():".
  do {
    digits.insert(digits.begin(), kDigits[type & 0xF]);
    type >>= 4;
  } while (type != 0);
  return "hex(" + digits + "):";
}

bool AppendValue(std::string& out, const RegValue& v, std::string* error) {
  // A value name that does not read back exactly fails the whole export.
  if (!SurvivesCodePage(v.name)) {
    *error = "value name " + formats::Cp932ToUtf8(v.name) + " is not valid code page 932 text";
    return false;
  }
  std::string prefix;
  // The default value (empty name) is written as @.
  if (v.name.empty()) {
    prefix = "@=";
  } else {
    AppendQuoted(prefix, v.name);
    prefix.push_back('=');
  }
  // A REG_SZ value that fails WritableAsString falls to the hex branch with its own type number.
  if (v.type == kRegSz && WritableAsString(v)) {
    out.append(prefix);
    AppendQuoted(out, std::string_view(v.data.data(), v.data.size() - 1));
    out.append("\r\n");
  } else if (v.type == kRegDword && v.data.size() == 4) {
    uint32_t value = 0;
    // Bytes are read low byte first: 2c 01 00 00 gives 0000012c.
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(v.data[i]);
    static constexpr char kDigits[] = "0123456789abcdef";
    out.append(prefix).append("dword:");
    // Always eight digits, with leading zeros.
    for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kDigits[value >> shift & 0xF]);
    out.append("\r\n");
  } else {
    AppendHex(out, prefix + HexTypePrefix(v.type), v.data);
  }
  return true;
}

// Writes the section header, then the values in the order key.values() gives them, then a blank
// line.
bool AppendSection(std::string& out, const std::string& fullPath, const RegKey& key, std::string* error) {
  out.append("[").append(fullPath).append("]\r\n");
  for (const RegValue& v : key.values()) {
    if (!AppendValue(out, v, error)) return false;
  }
  out.append("\r\n");
  return true;
}

// Parents are written before their subkeys; each subkey name is checked before its path is built
// from it.
bool AppendTree(std::string& out, const std::string& fullPath, const RegKey& key, std::string* error) {
  if (!AppendSection(out, fullPath, key, error)) return false;
  for (const RegKey& sub : key.subkeys()) {
    if (HasLineBreak(sub.name()) || !SurvivesCodePage(sub.name())) {
      *error = "key name " + formats::Cp932ToUtf8(sub.name()) + " under " + formats::Cp932ToUtf8(fullPath) +
               " cannot be written to a .reg file";
      return false;
    }
    if (!AppendTree(out, fullPath + "\\" + sub.name(), sub, error)) return false;
  }
  return true;
}

// Appends a root key: its own section only when it holds values.
bool AppendRoot(std::string& out, RootKey root, const RegKey& key, std::string* error) {
  const std::string name(RootKeyName(root));
  // A root with no values gets no section of its own, but its subkeys are still written.
  if (!key.values().empty() && !AppendSection(out, name, key, error)) return false;
  for (const RegKey& sub : key.subkeys()) {
    if (HasLineBreak(sub.name()) || !SurvivesCodePage(sub.name())) {
      *error = "key name " + formats::Cp932ToUtf8(sub.name()) + " under " + name + " cannot be written to a .reg file";
      return false;
    }
    if (!AppendTree(out, name + "\\" + sub.name(), sub, error)) return false;
  }
  return true;
}

}  // namespace

bool ImportRegFile(std::string_view fileBytes, Registry& registry, std::string* error) {
  std::string ignored;
  // error may be null, in which case messages go to a local string.
  std::string& message = error ? *error : ignored;
  std::u16string text;
  if (!DecodeText(fileBytes, &text, &message)) return false;
  std::vector<Change> changes;
  // The whole file is decoded and parsed before the registry is touched.
  if (!Parser(SplitLines(text)).Parse(&changes, &message)) return false;

  // Changes act in file order on the copy, so a later [-key] removes a key an earlier section
  // created.
  Registry result = registry;
  for (const Change& c : changes) {
    switch (c.kind) {
      case Change::Kind::kCreateKey:
        result.CreateKey(c.root, c.path);
        break;
      case Change::Kind::kDeleteTree:
        result.DeleteKeyTree(c.root, c.path);
        break;
      case Change::Kind::kSetValue:
        // CreateKey is reached for the section's key, which an earlier kCreateKey change already
        // made.
        result.CreateKey(c.root, c.path)->SetValue(c.name, c.type, c.data);
        break;
      case Change::Kind::kDeleteValue:
        result.CreateKey(c.root, c.path)->DeleteValue(c.name);
        break;
    }
  }
  // The registry is replaced only after every change has been applied.
  registry = std::move(result);
  return true;
}

std::optional<std::string> ExportRegFile(const Registry& registry, std::string* error) {
  std::string ignored;
  std::string& message = error ? *error : ignored;
  // Every root in kAllRootKeys is written in turn; any unwritable name ends the export with no
  // text.
  std::string out = "REGEDIT4\r\n\r\n";
  for (RootKey root : kAllRootKeys) {
    if (!AppendRoot(out, root, registry.Root(root), &message)) return std::nullopt;
  }
  return out;
}

std::optional<std::string> ExportRegFileWithUtf8Mark(const Registry& registry, std::string* error) {
  auto ansi = ExportRegFile(registry, error);
  if (!ansi) return std::nullopt;
  // Every name and string in the file survives a trip through UTF-16 (the
  // export writes what does not as hex), so its UTF-8 form is exact.
  return "\xEF\xBB\xBF" + formats::Cp932ToUtf8(*ansi);
}

std::optional<std::string> ExportRegFile(const Registry& registry, RootKey root, std::string_view path,
                                         std::string* error) {
  std::string ignored;
  std::string& message = error ? *error : ignored;
  // The key is looked up with the caller's spelling; a missing key is an error.
  const RegKey* key = registry.FindKey(root, path);
  if (!key) {
    message = "no key " + formats::Cp932ToUtf8(path) + " under " + std::string(RootKeyName(root));
    return std::nullopt;
  }
  std::string out = "REGEDIT4\r\n\r\n";
  const std::vector<std::string_view> parts = Registry::SplitPath(path);
  // An empty path names the root, written as a full root export.
  if (parts.empty()) {
    if (!AppendRoot(out, root, *key, &message)) return std::nullopt;
    return out;
  }
  // Spell the path as the keys were created, not as the caller typed it.
  std::string fullPath(RootKeyName(root));
  const RegKey* walk = &registry.Root(root);
  for (std::string_view part : parts) {
    walk = walk->FindSubkey(part);
    // Each name on the path is checked here, since AppendTree checks only the names below the key.
    if (HasLineBreak(walk->name()) || !SurvivesCodePage(walk->name())) {
      message = "key name " + formats::Cp932ToUtf8(walk->name()) + " cannot be written to a .reg file";
      return std::nullopt;
    }
    fullPath += "\\" + walk->name();
  }
  if (!AppendTree(out, fullPath, *key, &message)) return std::nullopt;
  return out;
}

}  // namespace platform::sim

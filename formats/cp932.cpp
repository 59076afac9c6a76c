#include "formats/cp932.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "formats/utf8.h"

namespace formats {

namespace {

constexpr char kDefaultAnsiChar = '?';

// Characters glibc's CP932 maps although Windows does not: glibc adds the
// JIS X 0208 readings (WAVE DASH, EM DASH, DOUBLE VERTICAL LINE, MINUS SIGN,
// OVERLINE) beside the Microsoft ones (U+FF5E, U+2015, U+2225, U+FF0D,
// U+FFE3). Windows answers '?' for these, so they are removed from the
// encoder; the decoder needs no correction (glibc decodes 0x8160 to U+FF5E,
// 0x815F to U+FF3C and 0x5C to U+005C, exactly as Windows does).
constexpr std::array<char16_t, 5> kNotMappedByWindows = {0x2014, 0x2016, 0x203E, 0x2212, 0x301C};

// Mappings Windows uses that glibc lacks, observed with WideCharToMultiByte
// under Wine: the round-trip single bytes 0x80, 0xA0, 0xFD-0xFF, and the
// best-fit substitutes for Latin-1 characters and U+3094.
struct ExtraMapping {
  char16_t unit;
  uint16_t code;  // one byte, or lead << 8 | trail
};
constexpr ExtraMapping kWindowsOnlyMappings[] = {
    {0x0080, 0x80},   {0x00A1, 0x21},   {0x00A6, 0x7C},   {0x00A9, 0x63},   {0x00AA, 0x61},
    {0x00AB, 0x81E1}, {0x00AD, 0x2D},   {0x00AE, 0x52},   {0x00AF, 0x8150}, {0x00B2, 0x32},
    {0x00B3, 0x33},   {0x00B5, 0x83CA}, {0x00B7, 0x8145}, {0x00B8, 0x8143}, {0x00B9, 0x31},
    {0x00BA, 0x6F},   {0x00BB, 0x81E2}, {0x00C0, 0x41},   {0x00C1, 0x41},   {0x00C2, 0x41},
    {0x00C3, 0x41},   {0x00C4, 0x41},   {0x00C5, 0x41},   {0x00C6, 0x41},   {0x00C7, 0x43},
    {0x00C8, 0x45},   {0x00C9, 0x45},   {0x00CA, 0x45},   {0x00CB, 0x45},   {0x00CC, 0x49},
    {0x00CD, 0x49},   {0x00CE, 0x49},   {0x00CF, 0x49},   {0x00D0, 0x44},   {0x00D1, 0x4E},
    {0x00D2, 0x4F},   {0x00D3, 0x4F},   {0x00D4, 0x4F},   {0x00D5, 0x4F},   {0x00D6, 0x4F},
    {0x00D8, 0x4F},   {0x00D9, 0x55},   {0x00DA, 0x55},   {0x00DB, 0x55},   {0x00DC, 0x55},
    {0x00DD, 0x59},   {0x00DE, 0x54},   {0x00DF, 0x73},   {0x00E0, 0x61},   {0x00E1, 0x61},
    {0x00E2, 0x61},   {0x00E3, 0x61},   {0x00E4, 0x61},   {0x00E5, 0x61},   {0x00E6, 0x61},
    {0x00E7, 0x63},   {0x00E8, 0x65},   {0x00E9, 0x65},   {0x00EA, 0x65},   {0x00EB, 0x65},
    {0x00EC, 0x69},   {0x00ED, 0x69},   {0x00EE, 0x69},   {0x00EF, 0x69},   {0x00F0, 0x64},
    {0x00F1, 0x6E},   {0x00F2, 0x6F},   {0x00F3, 0x6F},   {0x00F4, 0x6F},   {0x00F5, 0x6F},
    {0x00F6, 0x6F},   {0x00F8, 0x6F},   {0x00F9, 0x75},   {0x00FA, 0x75},   {0x00FB, 0x75},
    {0x00FC, 0x75},   {0x00FD, 0x79},   {0x00FE, 0x74},   {0x00FF, 0x79},   {0x3094, 0x8394},
    {0xF8F0, 0xA0},   {0xF8F1, 0xFD},   {0xF8F2, 0xFE},   {0xF8F3, 0xFF},
};

// Single bytes glibc rejects but Windows decodes (to themselves or the
// private-use area), so that they survive a round trip.
constexpr ExtraMapping kWindowsOnlySingleBytes[] = {
    {0x0080, 0x80}, {0xF8F0, 0xA0}, {0xF8F1, 0xFD}, {0xF8F2, 0xFE}, {0xF8F3, 0xFF},
};

// Conversion tables of code page 932, built once from glibc's CP932 and then
// corrected to Windows' behaviour. A zero entry means "no mapping" (U+0000
// and byte 0 only ever map to each other and are handled before lookup).
struct Tables {
  bool complete = false;  // false when the host has no CP932 conversion
  std::array<char16_t, 256> single{};             // non-lead bytes
  std::vector<char16_t> pair = std::vector<char16_t>(256 * 256);  // lead << 8 | trail
  std::vector<uint16_t> encode = std::vector<uint16_t>(65536);    // unit -> code
};

// Returns the single UTF-16 unit iconv gives for the bytes, or 0 when it
// rejects them or gives anything else.
char16_t DecodeWithIconv(iconv_t cd, const unsigned char* bytes, std::size_t size) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char in[2] = {static_cast<char>(bytes[0]), size > 1 ? static_cast<char>(bytes[1]) : '\0'};
  char out[8];
  char* inPtr = in;
  char* outPtr = out;
  std::size_t inLeft = size;
  std::size_t outLeft = sizeof out;
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0 ||
      outPtr - out != 2) {
    return 0;
  }
  return static_cast<char16_t>(static_cast<unsigned char>(out[0]) | static_cast<unsigned char>(out[1]) << 8);
}

// Returns the code iconv gives for one UTF-16 unit (one byte, or lead << 8 |
// trail), or 0 when it has none.
uint16_t EncodeWithIconv(iconv_t cd, char16_t unit) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char in[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
  char out[8];
  char* inPtr = in;
  char* outPtr = out;
  std::size_t inLeft = 2;
  std::size_t outLeft = sizeof out;
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0) {
    return 0;
  }
  const auto b0 = static_cast<unsigned char>(out[0]);
  if (outPtr - out == 1) return b0;
  if (outPtr - out == 2) return static_cast<uint16_t>(b0 << 8 | static_cast<unsigned char>(out[1]));
  return 0;
}

std::unique_ptr<Tables> BuildTables() {
  auto t = std::make_unique<Tables>();
  for (unsigned b = 0; b < 0x80; ++b) {
    t->single[b] = static_cast<char16_t>(b);
    t->encode[b] = static_cast<uint16_t>(b);
  }
  iconv_t dec = iconv_open("UTF-16LE", "CP932");
  iconv_t enc = iconv_open("CP932", "UTF-16LE");
  if (dec == reinterpret_cast<iconv_t>(-1) || enc == reinterpret_cast<iconv_t>(-1)) {
    // Without glibc's CP932 module only ASCII converts; the code page tests
    // fail loudly rather than the machine crashing.
    if (dec != reinterpret_cast<iconv_t>(-1)) iconv_close(dec);
    if (enc != reinterpret_cast<iconv_t>(-1)) iconv_close(enc);
    return t;
  }
  for (unsigned b = 0x80; b < 0x100; ++b) {
    if (IsCp932LeadByte(static_cast<uint8_t>(b))) {
      for (unsigned trail = 0x40; trail < 0x100; ++trail) {
        const unsigned char bytes[2] = {static_cast<unsigned char>(b), static_cast<unsigned char>(trail)};
        t->pair[b << 8 | trail] = DecodeWithIconv(dec, bytes, 2);
      }
    } else {
      const unsigned char byte = static_cast<unsigned char>(b);
      t->single[b] = DecodeWithIconv(dec, &byte, 1);
    }
  }
  for (unsigned u = 0x80; u < 0x10000; ++u) {
    if (u >= 0xD800 && u < 0xE000) continue;
    t->encode[u] = EncodeWithIconv(enc, static_cast<char16_t>(u));
  }
  iconv_close(dec);
  iconv_close(enc);
  t->complete = true;

  for (const auto& m : kWindowsOnlySingleBytes) t->single[m.code] = m.unit;
  for (char16_t u : kNotMappedByWindows) t->encode[u] = 0;
  for (const auto& m : kWindowsOnlyMappings) t->encode[m.unit] = m.code;
  return t;
}

const Tables& GetTables() {
  static const std::unique_ptr<Tables> tables = BuildTables();
  return *tables;
}

// Returns the code of one unit: exact mapping, best fit, or '?'.
uint16_t EncodeUnit(const Tables& t, char16_t unit, bool* exact) {
  if (unit == 0) {
    if (exact) *exact = true;
    return 0;
  }
  uint16_t code = t.encode[unit];
  if (code == 0) {
    if (exact) *exact = false;
    return static_cast<uint16_t>(kDefaultAnsiChar);
  }
  if (exact) {
    const char16_t back = code < 0x100 ? t.single[code] : t.pair[code];
    *exact = back == unit;
  }
  return code;
}

void AppendCode(std::string& out, uint16_t code) {
  if (code >= 0x100) out.push_back(static_cast<char>(code >> 8));
  out.push_back(static_cast<char>(code & 0xFF));
}

// The JIS X 0208 readings whose byte pair Windows reads as a look-alike.
struct JisReading {
  char32_t codePoint;
  uint16_t code;  // lead << 8 | trail
};
constexpr JisReading kJisReadings[] = {
    {0x301C, 0x8160}, {0x2016, 0x8161}, {0x2212, 0x817C}, {0x2014, 0x815C},
    {0x00A2, 0x8191}, {0x00A3, 0x8192}, {0x00AC, 0x81CA},
};

std::string CodePointName(char32_t cp) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(cp));
  return buffer;
}

}  // namespace

std::u16string Cp932ToUtf16(std::string_view text, char16_t invalid) {
  const Tables& t = GetTables();
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (!IsCp932LeadByte(b)) {
      const char16_t u = t.single[b];
      out.push_back(u != 0 || b == 0 ? u : invalid);
      ++i;
      continue;
    }
    if (i + 1 >= text.size() || text[i + 1] == '\0') {
      out.push_back(invalid);  // the zero, if any, is read on its own next
      ++i;
      continue;
    }
    const char16_t u = t.pair[b << 8 | static_cast<unsigned char>(text[i + 1])];
    out.push_back(u != 0 ? u : invalid);
    i += 2;
  }
  return out;
}

std::string Cp932ToUtf8(std::string_view text, char16_t invalid) {
  return Utf16ToUtf8(Cp932ToUtf16(text, invalid));
}

std::string Utf16UnitToCp932(char16_t unit, bool* exact) {
  std::string out;
  AppendCode(out, EncodeUnit(GetTables(), unit, exact));
  return out;
}

std::string Utf16ToCp932(std::u16string_view text, bool* lossless) {
  const Tables& t = GetTables();
  std::string out;
  out.reserve(text.size() * 2);
  bool all = true;
  for (char16_t unit : text) {
    bool exact = true;
    AppendCode(out, EncodeUnit(t, unit, &exact));
    all = all && exact;
  }
  if (lossless) *lossless = all;
  return out;
}

std::string Utf8ToCp932(std::string_view utf8, bool* ok) {
  bool valid = false;
  bool lossless = false;
  std::string out = Utf16ToCp932(Utf8ToUtf16(utf8, &valid), &lossless);
  if (ok) *ok = valid && lossless;
  return out;
}

bool Utf8ToCp932Exact(std::string_view utf8, std::string* out, std::string* error) {
  out->clear();
  const Tables& t = GetTables();
  if (!t.complete) {
    *error = "this system's iconv has no CP932 conversion";
    return false;
  }
  std::size_t column = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    ++column;
    const std::size_t start = i;
    char32_t cp = 0;
    if (!NextUtf8(utf8, &i, &cp)) {
      char buffer[96];
      std::snprintf(buffer, sizeof buffer, "column %zu: not UTF-8 (byte 0x%02X)", column,
                    static_cast<unsigned>(static_cast<unsigned char>(utf8[start])));
      *error = buffer;
      return false;
    }
    bool done = false;
    for (const JisReading& r : kJisReadings) {
      if (r.codePoint == cp) {
        AppendCode(*out, r.code);
        done = true;
        break;
      }
    }
    if (done) continue;
    // Only a mapping that reads back as the same character counts (the C
    // library writes U+00A5 as '\\', which Windows reads as a backslash).
    bool exact = false;
    const uint16_t code = cp < 0x10000 ? EncodeUnit(t, static_cast<char16_t>(cp), &exact) : 0;
    if (exact) {
      AppendCode(*out, code);
      continue;
    }
    *error = "column " + std::to_string(column) + ": " + CodePointName(cp) +
             " has no Shift-JIS (code page 932) form";
    return false;
  }
  return true;
}

}  // namespace formats

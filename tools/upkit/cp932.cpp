#include "tools/upkit/cp932.h"

#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "formats/pe_text.h"

namespace upkit {

using formats::pe::AppendUtf8;

namespace {

// The JIS X 0208 readings whose byte pair Windows reads as a look-alike.
struct JisReading {
  char32_t codePoint;
  uint16_t code;  // lead << 8 | trail
};
constexpr JisReading kJisReadings[] = {
    {0x301C, 0x8160}, {0x2016, 0x8161}, {0x2212, 0x817C}, {0x2014, 0x815C},
    {0x00A2, 0x8191}, {0x00A3, 0x8192}, {0x00AC, 0x81CA},
};

// Single bytes Windows decodes although glibc rejects them.
char32_t WindowsOnlySingleByte(uint8_t b) {
  switch (b) {
    case 0x80: return 0x0080;
    case 0xA0: return 0xF8F0;
    case 0xFD: return 0xF8F1;
    case 0xFE: return 0xF8F2;
    case 0xFF: return 0xF8F3;
    default: return 0;
  }
}

// An iconv descriptor closed on every path.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Returns true and the whole conversion of in (at most 8 bytes out).
  bool Convert(const char* in, size_t size, std::string* out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buffer[8];
    char* inPtr = const_cast<char*>(in);
    char* outPtr = buffer;
    size_t inLeft = size;
    size_t outLeft = sizeof buffer;
    if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return false;
    // Flush any shift state (CP932 has none; this keeps the call honest).
    if (iconv(cd_, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1)) return false;
    out->assign(buffer, static_cast<size_t>(outPtr - buffer));
    return true;
  }

 private:
  iconv_t cd_;
};

std::string Utf32Le(char32_t cp) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((cp >> (8 * i)) & 0xFF);
  return s;
}

char32_t FromUtf32Le(const std::string& s) {
  char32_t cp = 0;
  for (int i = 3; i >= 0; --i) cp = (cp << 8) | static_cast<unsigned char>(s[static_cast<size_t>(i)]);
  return cp;
}

// Decodes one UTF-8 character at text[*i]; returns false for a malformed
// sequence (overlong forms, surrogates and values past U+10FFFF included).
bool NextCodePoint(std::string_view text, size_t* i, char32_t* cp) {
  const auto b0 = static_cast<unsigned char>(text[*i]);
  size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (b0 < 0x80) {
    *cp = b0;
    ++*i;
    return true;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, value = b0 & 0x1F, minimum = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, value = b0 & 0x0F, minimum = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, value = b0 & 0x07, minimum = 0x10000;
  } else {
    return false;
  }
  if (*i + length > text.size()) return false;
  for (size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(text[*i + k]);
    if ((b & 0xC0) != 0x80) return false;
    value = (value << 6) | (b & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  *cp = value;
  *i += length;
  return true;
}

std::string CodePointName(char32_t cp) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(cp));
  return buffer;
}

}  // namespace

bool IsCp932LeadByte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

bool Utf8ToCp932(std::string_view utf8, std::string* out, std::string* error) {
  out->clear();
  // Opened once: a pack converts every line of its texts separately.
  static Iconv encode("CP932", "UTF-32LE");
  static Iconv decode("UTF-32LE", "CP932");
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  if (!encode.ok() || !decode.ok()) {
    *error = "this system's iconv has no CP932 conversion";
    return false;
  }
  size_t column = 0;
  for (size_t i = 0; i < utf8.size();) {
    ++column;
    char32_t cp = 0;
    const size_t start = i;
    if (!NextCodePoint(utf8, &i, &cp)) {
      char buffer[96];
      std::snprintf(buffer, sizeof buffer, "column %zu: not UTF-8 (byte 0x%02X)", column,
                    static_cast<unsigned>(static_cast<unsigned char>(utf8[start])));
      *error = buffer;
      return false;
    }
    if (cp < 0x80) {
      out->push_back(static_cast<char>(cp));
      continue;
    }
    // The single bytes Windows gives a control and four private-use
    // characters, which glibc does not know.
    if (cp == 0x80 || (cp >= 0xF8F0 && cp <= 0xF8F3)) {
      out->push_back(static_cast<char>(cp == 0x80 ? 0x80 : cp == 0xF8F0 ? 0xA0 : 0xFD + (cp - 0xF8F1)));
      continue;
    }
    bool done = false;
    for (const JisReading& r : kJisReadings) {
      if (r.codePoint == cp) {
        out->push_back(static_cast<char>(r.code >> 8));
        out->push_back(static_cast<char>(r.code & 0xFF));
        done = true;
        break;
      }
    }
    if (done) continue;
    // glibc writes some characters as bytes Windows reads differently (U+00A5
    // as '\'); only a mapping that reads back as the same character counts.
    std::string bytes;
    std::string back;
    const std::string wide = Utf32Le(cp);
    if (encode.Convert(wide.data(), wide.size(), &bytes) && !bytes.empty() &&
        decode.Convert(bytes.data(), bytes.size(), &back) && back.size() == 4 && FromUtf32Le(back) == cp) {
      out->append(bytes);
      continue;
    }
    *error = "column " + std::to_string(column) + ": " + CodePointName(cp) +
             " has no Shift-JIS (code page 932) form";
    return false;
  }
  return true;
}

std::string Cp932ToUtf8(std::string_view text) {
  static Iconv decode("UTF-32LE", "CP932");
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  std::string out;
  std::string wide;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    if (char32_t cp = WindowsOnlySingleByte(b)) {
      AppendUtf8(out, cp);
      ++i;
      continue;
    }
    const size_t length = IsCp932LeadByte(b) && i + 1 < text.size() ? 2 : 1;
    if (decode.ok() && decode.Convert(text.data() + i, length, &wide) && wide.size() == 4) {
      AppendUtf8(out, FromUtf32Le(wide));
    } else {
      AppendUtf8(out, 0xFFFD);
    }
    i += length;
  }
  return out;
}

std::string Cp932FileName(std::string_view path) {
  size_t nameStart = std::string_view::npos;
  for (size_t i = 0; i < path.size();) {
    const auto b = static_cast<uint8_t>(path[i]);
    if (IsCp932LeadByte(b) && i + 1 < path.size()) {
      i += 2;
      continue;
    }
    if (b == '\\') nameStart = i + 1;
    ++i;
  }
  if (nameStart == std::string_view::npos) return {};
  return std::string(path.substr(nameStart));
}

bool IsWindowsFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto b = static_cast<uint8_t>(name[i]);
    if (IsCp932LeadByte(b) && i + 1 < name.size()) {
      ++i;
      continue;
    }
    if (b < 0x20 || b == 0x7F || std::string_view("\\/:*?\"<>|").find(static_cast<char>(b)) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

}  // namespace upkit

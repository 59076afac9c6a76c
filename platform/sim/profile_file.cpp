#include "platform/sim/profile_file.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/cp932.h"
#include "formats/utf8.h"

namespace platform::sim {
namespace {

// GetPrivateProfileIntW reads the value into a buffer of this many UTF-16
// units, so only the first 29 characters of a number count.
constexpr uint32_t kIntBufferUnits = 30;

bool IsProfileBlank(char16_t c) { return (c >= 0x09 && c <= 0x0D) || c == u' ' || c == 0x1A; }

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsProfileBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsProfileBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Names and values are C strings in Wine's parsed profile: a zero ends them.
std::u16string_view UpToZero(std::u16string_view s) { return s.substr(0, s.find(u'\0')); }

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 0x20) : c; }

std::u16string AsciiLowered(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = AsciiLower(c);
  return out;
}

}  // namespace

struct ProfileKey {
  std::u16string name;
  std::optional<std::u16string> value;  // none for a line without '='
};

struct ProfileSection {
  std::u16string name;
  std::vector<ProfileKey> keys;
  // The first key of each name, by its ASCII-lowered name.
  std::unordered_map<std::u16string, std::size_t> firstKey;
};

struct ProfileDocument::Parsed {
  std::vector<ProfileSection> sections;
  // The first section of each name, by its ASCII-lowered name.
  std::unordered_map<std::u16string, std::size_t> firstSection;
};

namespace {

std::u16string DecodeProfile(std::string_view bytes) {
  std::u16string text;
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    const bool little = bytes[0] == '\xFF';
    bytes.remove_prefix(2);
    // A trailing odd byte: Wine pairs it with whatever lies past the file's
    // data, so no answer is reliable; here the missing half reads as zero.
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
      const auto first = static_cast<unsigned char>(bytes[i]);
      const auto second = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
      text.push_back(static_cast<char16_t>(little ? first | second << 8 : first << 8 | second));
    }
    return text;
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) return formats::Utf8ToUtf16(bytes.substr(3));
  return formats::Cp932ToUtf16(bytes);
}

std::vector<ProfileSection> ParseProfile(std::u16string_view text) {
  std::vector<ProfileSection> sections(1);  // the nameless section before the first header
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = start;
    while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
    const std::u16string_view line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    if (line[0] == u'[') {
      const std::size_t close = line.rfind(u']');
      if (close == std::u16string_view::npos) continue;
      sections.push_back({std::u16string(UpToZero(Trim(line.substr(1, close - 1)))), {}, {}});
      continue;
    }
    const std::size_t eq = line.find(u'=');
    ProfileKey key;
    if (eq == std::u16string_view::npos) {
      key.name = UpToZero(line);
    } else {
      key.name = UpToZero(Trim(line.substr(0, eq)));
      key.value = std::u16string(UpToZero(Trim(line.substr(eq + 1))));
    }
    sections.back().keys.push_back(std::move(key));
  }
  return sections;
}

// Indexes the first section and key of each name (names match ignoring
// ASCII case, and the first of two equal ones is the one that is read).
void Index(ProfileDocument::Parsed& parsed) {
  for (std::size_t i = 0; i < parsed.sections.size(); ++i) {
    ProfileSection& section = parsed.sections[i];
    parsed.firstSection.emplace(AsciiLowered(section.name), i);
    for (std::size_t k = 0; k < section.keys.size(); ++k) section.firstKey.emplace(AsciiLowered(section.keys[k].name), k);
  }
}

const ProfileSection* FindSection(const ProfileDocument::Parsed& parsed, std::u16string_view name) {
  const auto it = parsed.firstSection.find(AsciiLowered(name));
  return it == parsed.firstSection.end() ? nullptr : &parsed.sections[it->second];
}

const ProfileKey* FindKey(const ProfileSection& section, std::u16string_view name) {
  const auto it = section.firstKey.find(AsciiLowered(name));
  return it == section.firstKey.end() ? nullptr : &section.keys[it->second];
}

std::u16string FromAnsi(const char* text) { return text ? formats::Cp932ToUtf16(text) : std::u16string(); }

// The default as GetPrivateProfileString uses it: trailing spaces dropped,
// though never its first character.
std::u16string TrimDefault(std::u16string text) {
  while (text.size() > 1 && text.back() == u' ') text.pop_back();
  return text;
}

// Copies text into a UTF-16 buffer of `size` units, cut to size - 1 units.
uint32_t CopyCut(std::u16string_view text, std::u16string& buffer, uint32_t size) {
  const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
  buffer.assign(text.substr(0, n));
  return static_cast<uint32_t>(n);
}

// Lists the names of the section's keys into a buffer of `size` units, the
// way Wine cuts a list that does not fit. Returns the units used before the
// final zero.
uint32_t ListKeys(const ProfileSection& section, std::u16string& buffer, uint32_t size) {
  buffer.assign(size, u'\0');
  if (size <= 2) return 0;
  uint32_t room = size;
  uint32_t used = 0;
  for (const ProfileKey& k : section.keys) {
    if (!k.value || (!k.name.empty() && k.name[0] == u';')) continue;
    if (room <= 2) break;
    const std::size_t n = std::min<std::size_t>(k.name.size(), room - 1);
    buffer.replace(used, n, k.name, 0, n);
    buffer[used + n] = u'\0';
    used += static_cast<uint32_t>(n + 1);
    room -= static_cast<uint32_t>(n + 1);
  }
  if (room <= 1) {
    buffer[size - 2] = u'\0';
    buffer[size - 1] = u'\0';
    return size - 2;
  }
  return used;
}

// GetPrivateProfileStringW's answer for a buffer of `size` units (size > 0):
// the units written before the final zero, in `buffer`.
uint32_t GetStringW(const ProfileDocument::Parsed& sections, std::u16string_view section, const char* key,
                    const char* defaultValue, std::u16string& buffer, uint32_t size) {
  const ProfileSection* s = FindSection(sections, Trim(section));
  if (key) {
    if (s) {
      const ProfileKey* k = FindKey(*s, Trim(FromAnsi(key)));
      if (k && k->value) {
        std::u16string_view value = *k->value;
        if (value.size() > 1 && (value[0] == u'"' || value[0] == u'\'') && value.back() == value[0]) {
          value = value.substr(1, value.size() - 2);
        }
        return CopyCut(value, buffer, size);
      }
    }
  } else if (s) {
    const uint32_t used = ListKeys(*s, buffer, size);
    if (used > 0 && buffer[0] != u'\0') {
      buffer.resize(used);
      return used;
    }
  }
  return CopyCut(TrimDefault(FromAnsi(defaultValue)), buffer, size);
}

// Reads a number the way RtlUnicodeStringToInteger does with base 0.
uint32_t ParseProfileNumber(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] <= u' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  uint32_t base = 10;
  if (i + 1 < text.size() && text[i] == u'0') {
    if (text[i + 1] == u'x') base = 16;
    if (text[i + 1] == u'o') base = 8;
    if (text[i + 1] == u'b') base = 2;
    if (base != 10) i += 2;
  }
  uint32_t value = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    uint32_t digit = 0;
    if (c >= u'0' && c <= u'9') {
      digit = c - u'0';
    } else if (c >= u'a' && c <= u'z') {
      digit = c - u'a' + 10;
    } else if (c >= u'A' && c <= u'Z') {
      digit = c - u'A' + 10;
    } else {
      break;
    }
    if (digit >= base) break;
    value = value * base + digit;
  }
  return negative ? 0u - value : value;
}

}  // namespace

ProfileDocument::ProfileDocument(std::string_view fileBytes) : parsed_(std::make_unique<Parsed>()) {
  parsed_->sections = ParseProfile(DecodeProfile(fileBytes));
  Index(*parsed_);
}

ProfileDocument::~ProfileDocument() = default;
ProfileDocument::ProfileDocument(ProfileDocument&&) noexcept = default;
ProfileDocument& ProfileDocument::operator=(ProfileDocument&&) noexcept = default;

uint32_t ProfileDocument::GetString(const char* section, const char* key, const char* defaultValue, char* out,
                                    uint32_t size) const {
  if (size == 0 || !out) return 0;
  if (!section) {
    out[0] = '\0';
    return 0;
  }
  std::u16string wide;
  const uint32_t units = GetStringW(*parsed_, FromAnsi(section), key, defaultValue, wide, size);
  // The ANSI form goes into size - 1 bytes; a character that does not fit
  // stops the copy, and then the count is size - 1 whatever was written.
  const uint32_t room = size - 1;
  uint32_t written = 0;
  bool overflow = false;
  for (uint32_t i = 0; i < units; ++i) {
    const std::string bytes = formats::Utf16UnitToCp932(wide[i]);
    if (written + bytes.size() > room) {
      overflow = true;
      break;
    }
    std::memcpy(out + written, bytes.data(), bytes.size());
    written += static_cast<uint32_t>(bytes.size());
  }
  const uint32_t count = overflow ? room : written;
  out[count] = '\0';
  return count;
}

uint32_t ProfileDocument::GetInt(const char* section, const char* key, int32_t defaultValue) const {
  const auto fallback = static_cast<uint32_t>(defaultValue);
  if (!section || !key) return fallback;
  std::u16string wide;
  const uint32_t units = GetStringW(*parsed_, FromAnsi(section), key, "", wide, kIntBufferUnits);
  if (units == 0) return fallback;
  return ParseProfileNumber(std::u16string_view(wide).substr(0, units));
}

bool ProfileDocument::HasValue(const char* section, const char* key) const {
  if (!section || !key) return false;
  const ProfileSection* s = FindSection(*parsed_, Trim(FromAnsi(section)));
  const ProfileKey* k = s ? FindKey(*s, Trim(FromAnsi(key))) : nullptr;
  return k && k->value;
}

bool ProfileDocument::HasSection(const char* section) const {
  return section && FindSection(*parsed_, Trim(FromAnsi(section))) != nullptr;
}

uint32_t ProfileGetString(std::string_view fileBytes, const char* section, const char* key,
                          const char* defaultValue, char* out, uint32_t size) {
  return ProfileDocument(fileBytes).GetString(section, key, defaultValue, out, size);
}

uint32_t ProfileGetInt(std::string_view fileBytes, const char* section, const char* key, int32_t defaultValue) {
  return ProfileDocument(fileBytes).GetInt(section, key, defaultValue);
}

}  // namespace platform::sim

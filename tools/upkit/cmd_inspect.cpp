// upkit inspect FILE [--json]: lists every resource of a PE image, and for
// the package's "FILES" resources whether each is SZDD-compressed and how big
// it expands.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "formats/pe_image.h"
#include "formats/pe_text.h"
#include "formats/szdd.h"
#include "tools/upkit/commands.h"

namespace upkit {

namespace {

namespace pe = formats::pe;

constexpr char kUsage[] = "upkit: inspect: usage: upkit inspect FILE [--json]\n";

// Returns false with a reason when the file cannot be read whole.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out, std::string* reason) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    *reason = "is a directory";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *reason = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size < 0 || !in) {
    *reason = "cannot read";
    return false;
  }
  out->resize(static_cast<size_t>(size));
  if (size > 0 && !in.read(reinterpret_cast<char*>(out->data()), size)) {
    *reason = "cannot read";
    return false;
  }
  return true;
}

// What the SZDD header of a FILES resource says.
struct SzddNote {
  bool isSzdd = false;
  bool knownMode = false;
  bool truncated = false;
  uint8_t mode = 0;
  uint32_t expandedSize = 0;
};

// Returns what the first bytes of data say about SZDD compression.
SzddNote ExamineSzdd(std::span<const uint8_t> data) {
  SzddNote note;
  formats::szdd::Header header;
  switch (formats::szdd::ParseHeader(data, &header)) {
    case formats::szdd::HeaderStatus::kOk:
      note.isSzdd = true;
      note.knownMode = true;
      note.mode = header.mode;
      note.expandedSize = header.expanded_size;
      break;
    case formats::szdd::HeaderStatus::kUnknownMode:
      note.isSzdd = true;
      note.mode = header.mode;
      note.expandedSize = header.expanded_size;
      break;
    case formats::szdd::HeaderStatus::kTooShort:
      // Fewer bytes than the magic only agree with it by chance: an empty
      // or tiny plain file is not SZDD. The whole magic and no more is.
      note.truncated = data.size() >= formats::szdd::kMagic.size();
      note.isSzdd = note.truncated;
      break;
    case formats::szdd::HeaderStatus::kBadMagic:
      break;
  }
  return note;
}

// Returns text with '"' and '\' escaped and control characters as \xNN, for
// the plain listing.
std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Returns text as a JSON string literal. text is UTF-8 (from Utf16ToUtf8), so
// only quotes, backslashes and control characters need escaping.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Returns the plain-listing form of a type: its standard name, its number,
// or its quoted name.
std::string TypeText(const pe::ResourceKey& type) {
  if (!type.isId()) return Quote(pe::Utf16ToUtf8(type.name()));
  if (const char* name = pe::ResourceTypeName(type.id())) return name;
  return std::to_string(type.id());
}

// Returns the plain-listing form of a name: its number or its quoted name.
std::string NameText(const pe::ResourceKey& name) {
  if (!name.isId()) return Quote(pe::Utf16ToUtf8(name.name()));
  return std::to_string(name.id());
}

// Returns a key as JSON: a number for an id, a string for a name.
std::string KeyJson(const pe::ResourceKey& key) {
  return key.isId() ? std::to_string(key.id()) : JsonString(pe::Utf16ToUtf8(key.name()));
}

// Returns the number of terminal columns UTF-8 text takes: East Asian wide
// characters count two, every other code point one.
size_t DisplayWidth(const std::string& text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    uint32_t cp = length == 1 ? c : (c & (0x7F >> length));
    for (size_t k = 1; k < length && i + k < text.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                (cp >= 0xFFE0 && cp <= 0xFFE6) || cp >= 0x20000;
    width += wide ? 2 : 1;
    i += length;
  }
  return width;
}

// Returns v as "0x" and four upper-case hex digits.
std::string Hex16(uint16_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%04X", v);
  return buf;
}

// Returns an SZDD mode byte as its character when printable, else in hex.
std::string ModeText(uint8_t mode) {
  if (mode >= 0x20 && mode < 0x7F) return std::string(1, static_cast<char>(mode));
  return Hex16(mode);
}

// Returns the NOTE column of a FILES resource.
std::string NoteText(const SzddNote& note) {
  if (note.truncated) return "SZDD header cut short";
  if (!note.isSzdd) return "plain";
  if (!note.knownMode) return "SZDD, unknown mode " + ModeText(note.mode);
  return "SZDD, expands to " + std::to_string(note.expandedSize) + " bytes";
}

// Returns true for the package's resource type, "FILES" in any letter case.
bool IsFilesType(const pe::ResourceKey& type) {
  return type.Matches(pe::ResourceKey::FromName(u"FILES"));
}

// Returns a summary such as "PE32 i386 executable".
std::string Describe(const pe::PeImage& image) {
  std::string machine = image.machine() == pe::kMachineI386    ? "i386"
                        : image.machine() == pe::kMachineAmd64 ? "AMD64"
                                                               : "machine " + Hex16(image.machine());
  return std::string(image.Is64Bit() ? "PE32+ " : "PE32 ") + machine + (image.IsDll() ? " DLL" : " executable");
}

// Prints a summary line and an aligned table of the resources.
void PrintPlain(const std::string& path, const pe::PeImage& image) {
  const auto& resources = image.resources();
  std::printf("%s: %s, %zu resource%s\n", path.c_str(), Describe(image).c_str(), resources.size(),
              resources.size() == 1 ? "" : "s");
  if (resources.empty()) return;

  struct Row {
    std::string type, name, language, codePage, size, note;
  };
  std::vector<Row> rows;
  rows.push_back({"TYPE", "NAME", "LANG", "CODEPAGE", "SIZE", "NOTE"});
  for (const auto& r : resources) {
    Row row{TypeText(r.type), NameText(r.name), Hex16(r.language), std::to_string(r.codePage),
            std::to_string(r.data.size()), ""};
    if (IsFilesType(r.type)) row.note = NoteText(ExamineSzdd(r.data));
    rows.push_back(std::move(row));
  }
  size_t wType = 0, wName = 0, wLanguage = 0, wCodePage = 0, wSize = 0;
  for (const Row& row : rows) {
    wType = std::max(wType, DisplayWidth(row.type));
    wName = std::max(wName, DisplayWidth(row.name));
    wLanguage = std::max(wLanguage, row.language.size());
    wCodePage = std::max(wCodePage, row.codePage.size());
    wSize = std::max(wSize, row.size.size());
  }
  auto left = [](const std::string& s, size_t w) { return s + std::string(w - DisplayWidth(s), ' '); };
  auto right = [](const std::string& s, size_t w) { return std::string(w - s.size(), ' ') + s; };
  for (const Row& row : rows) {
    std::string line = left(row.type, wType) + "  " + left(row.name, wName) + "  " +
                       left(row.language, wLanguage) + "  " + right(row.codePage, wCodePage) + "  " +
                       right(row.size, wSize);
    if (!row.note.empty()) line += "  " + row.note;
    std::printf("%s\n", line.c_str());
  }
}

// Prints the resources as a JSON array, one object per line.
void PrintJson(const pe::PeImage& image) {
  std::string out = "[";
  bool first = true;
  for (const auto& r : image.resources()) {
    out += first ? "\n  {" : ",\n  {";
    first = false;
    out += "\"type\": " + KeyJson(r.type);
    if (r.type.isId()) {
      if (const char* name = pe::ResourceTypeName(r.type.id())) out += ", \"typeName\": " + JsonString(name);
    }
    out += ", \"name\": " + KeyJson(r.name);
    out += ", \"language\": " + std::to_string(r.language);
    out += ", \"codePage\": " + std::to_string(r.codePage);
    out += ", \"size\": " + std::to_string(r.data.size());
    if (IsFilesType(r.type)) {
      SzddNote note = ExamineSzdd(r.data);
      out += std::string(", \"szdd\": ") + (note.isSzdd ? "true" : "false");
      if (note.truncated) out += ", \"szddTruncated\": true";
      if (note.isSzdd && !note.truncated) {
        out += ", \"szddMode\": " + JsonString(ModeText(note.mode));
        out += ", \"expandedSize\": " + std::to_string(note.expandedSize);
      }
    }
    out += "}";
  }
  out += first ? "]\n" : "\n]\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace

int CmdInspect(const std::vector<std::string>& args) {
  std::optional<std::string> path;
  bool json = false;
  for (const std::string& arg : args) {
    if (arg == "--json") {
      json = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "upkit: inspect: unknown option '%s'\n%s", arg.c_str(), kUsage);
      return 2;
    } else if (path) {
      std::fputs(kUsage, stderr);
      return 2;
    } else {
      path = arg;
    }
  }
  if (!path) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  std::vector<uint8_t> bytes;
  std::string reason;
  if (!ReadWholeFile(*path, &bytes, &reason)) {
    std::fprintf(stderr, "upkit: inspect: %s: %s\n", path->c_str(), reason.c_str());
    return 2;
  }
  pe::PeError error = pe::PeError::kNone;
  std::optional<pe::PeImage> image = pe::PeImage::Parse(bytes, &error);
  if (!image) {
    std::fprintf(stderr, "upkit: inspect: %s: %s\n", path->c_str(), pe::PeErrorText(error));
    return 2;
  }
  if (json) {
    PrintJson(*image);
  } else {
    PrintPlain(*path, *image);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace upkit

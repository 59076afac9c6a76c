/*
 * Generates the bytes of every sample payload file deterministically from its name, group and
 * index. SeedOf hashes these into a seed for the splitmix64 generator, and MakeSampleFile picks a
 * generator by extension: version-stamped PE images for exe, dll and sys, an incompressible PDF,
 * BMP pictures, Shift-JIS INI, HTML and prose, ASCII tables, and fixed-size records for anything
 * else. Each generator draws from an Rng started from that seed, so the same entry yields the same
 * bytes on every run. SampleFileTime gives each entry a fixed timestamp derived from its group and
 * index.
 */
#include "tools/samplegen/sample_content.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "formats/pe_image.h"
#include "formats/pe_writer.h"
#include "formats/version_info_writer.h"
#include "tools/upkit/cp932.h"

namespace samplegen {

namespace {

namespace pe = formats::pe;

// splitmix64: tiny, fast, and the same on every platform.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  // Each call advances the state by a fixed odd constant and mixes it with two xor-shift-multiply
  // rounds, so equal seeds give equal sequences on every platform.
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Returns a number in [0, n); n > 0.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
  // Returns a number in [low, high].
  uint32_t Between(uint32_t low, uint32_t high) { return low + Below(high - low + 1); }
  // Takes the top eight bits of the next value.
  uint8_t Byte() { return static_cast<uint8_t>(Next() >> 56); }

 private:
  uint64_t state_;
};

// An FNV-1a hash of the name, with the group xored in from bit 40 and the file index from bit 32,
// so equal names in different groups or slots get different seeds.
uint64_t SeedOf(const SampleFile& f) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (char c : f.name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3ull;
  }
  return hash ^ (static_cast<uint64_t>(f.group) << 40) ^ (static_cast<uint64_t>(f.file) << 32);
}

// Folds only ASCII A to Z; bytes of multibyte text pass through unchanged.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  return out;
}

// Lower-cased text after the last dot, or empty when the name has none: "Setup.EXE" gives "exe".
std::string Extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : Lower(name.substr(dot + 1));
}

// Returns Shift-JIS for UTF-8 source text of this file (all of it is
// convertible; a failure is a bug here, reported as an empty string).
std::string Sjis(std::string_view utf8) {
  std::string out;
  std::string why;
  return formats::Utf8ToCp932Exact(utf8, &out, &why) ? out : std::string();
}

// ---------------------------------------------------------------- PE images

// Versions of the components the suite takes from elsewhere; every other
// image carries the product's version.
struct ComponentVersion {
  const char* name;
  uint16_t version[4];
};
// MakePe matches these names exactly, case included; a name not listed gets kProductVersion.
constexpr ComponentVersion kComponentVersions[] = {
    {"QLXEnc.dll", {4, 2, 0, 18}},  {"tncodec.dll", {2, 0, 7, 3}},    {"AvcVidDec.dll", {1, 8, 2, 0}},
    {"MP3Enc.dll", {3, 9, 6, 0}},   {"YomiConv.dll", {2, 5, 0, 1}},   {"HalyardCore.dll", {5, 1, 3, 0}},
    {"cdrnvdrv.sys", {1, 0, 12, 0}},
};

std::u16string Utf16(std::string_view utf8) {
  // The texts here are ASCII or this file's own Japanese literals, so a
  // plain decoder serves.
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    char32_t cp = b;
    size_t length = 1;
    // The lead byte sets the sequence length and its payload bits; each following byte adds six
    // bits, so E3 83 BC gives 3, then 0xC3, then 0x30FC.
    if (b >= 0xF0) {
      cp = b & 0x07, length = 4;
    } else if (b >= 0xE0) {
      cp = b & 0x0F, length = 3;
    } else if (b >= 0xC0) {
      cp = b & 0x1F, length = 2;
    }
    for (size_t k = 1; k < length && i + k < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
    // Code points above 0xFFFF become a surrogate pair: after subtracting 0x10000 the high ten
    // bits go to the lead unit and the low ten to the trail.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += length;
  }
  return out;
}

// Formats the four parts as "1, 0, 12, 0", the form used for both version strings.
std::u16string VersionText(const uint16_t (&v)[4]) {
  return Utf16(std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " + std::to_string(v[2]) + ", " +
               std::to_string(v[3]));
}

// Bytes shaped like machine code: a vocabulary of short instruction-like
// sequences, skewed towards a few common ones, mixed with immediates and
// alignment padding. LZSS shrinks it to roughly half, as it does real code.
std::vector<uint8_t> CodeLikeBytes(size_t size, Rng& rng) {
  std::vector<std::vector<uint8_t>> vocabulary(512);
  for (auto& word : vocabulary) {
    // Each of the 512 words is 1 to 7 random bytes, drawn before any output so the vocabulary
    // depends only on the seed.
    word.resize(rng.Between(1, 7));
    for (auto& b : word) b = rng.Byte();
  }
  std::vector<uint8_t> out;
  // The last append can pass size by up to 14 bytes, so the extra 16 avoid a regrowth before the
  // final trim.
  out.reserve(size + 16);
  while (out.size() < size) {
    // Of 100 picks, 72 copy a word, 24 write one to four random immediate bytes, and 4 write a run
    // of padding.
    const uint32_t pick = rng.Below(100);
    if (pick < 72) {
      // The smaller of two uniform indices favours low-numbered words, which makes repeats that
      // LZSS can match.
      const uint32_t index = std::min(rng.Below(512), rng.Below(512));
      const auto& word = vocabulary[index];
      out.insert(out.end(), word.begin(), word.end());
    } else if (pick < 96) {
      for (uint32_t n = rng.Between(1, 4); n > 0; --n) out.push_back(rng.Byte());
    } else {
      // pick is 96 to 99 here, so its low bit alternates the fill between 0xCC and zero.
      out.insert(out.end(), rng.Between(1, 15), pick & 1 ? 0xCC : 0x00);
    }
  }
  out.resize(size);
  return out;
}

// Builds one PE image whose size is set mostly by bulk, the count of code-like bytes in an RCDATA
// resource; totalSize, when given, asks the writer for that exact size. Returns nullopt with
// *error when the version resource or the image cannot be built.
std::optional<std::vector<uint8_t>> BuildImage(const SampleFile& f, const uint16_t (&version)[4], size_t bulk,
                                               std::optional<size_t> totalSize, uint64_t seed, std::string* error) {
  const std::string ext = Extension(f.name);
  const bool driver = ext == "sys";
  pe::VersionResourceSpec recipe;
  recipe.fixed = pe::MakeFixedFileInfo(version, version);
  if (ext == "dll") recipe.fixed.fileType = 2;  // VFT_DLL
  if (driver) recipe.fixed.fileType = 3, recipe.fixed.fileSubtype = 7;  // VFT_DRV, VFT2_DRV_SYSTEM
  // Every string table and the translation list use this one Japanese language and code page pair.
  const pe::Translation japanese{0x0411, 0x04B0};
  const std::u16string text = VersionText(version);
  // The key file gets the bare product name; drivers, tools and other modules get a Japanese
  // suffix, converted to UTF-16 below.
  const char* description = f.name == kKeyFileName ? "Nv's Varirida"
                            : driver               ? "Nv's Varirida ディスクドライバー"
                            : ext == "exe"         ? "Nv's Varirida ツール"
                                                   : "Nv's Varirida モジュール";
  recipe.stringTables.push_back({japanese,
                               {{u"CompanyName", u"Nv's Software"},
                                {u"FileDescription", Utf16(description)},
                                {u"FileVersion", text},
                                {u"InternalName", Utf16(f.name.substr(0, f.name.rfind('.')))},
                                {u"LegalCopyright", u"Copyright (C) 2003-2012 Nv's Software"},
                                {u"OriginalFilename", Utf16(f.name)},
                                {u"ProductName", u"Nv's Varirida"},
                                {u"ProductVersion", text}}});
  recipe.translations.push_back(japanese);
  std::optional<std::vector<uint8_t>> versionData = pe::BuildVersionResource(recipe, error);
  if (!versionData) return std::nullopt;

  // The Rng starts from the caller's seed, so equal seeds and bulk give identical bytes.
  Rng rng(seed);
  pe::ImageSpec image;
  image.dll = ext == "dll";
  image.subsystem = driver ? 1 : 2;
  // A fixed link time in February 2012, a few minutes apart per file.
  image.timeDateStamp = 0x4F41F000u + static_cast<uint32_t>(seed % 86400u);
  image.resources.push_back({pe::ResourceKey::FromId(pe::kRtVersion), pe::ResourceKey::FromId(1), 0x0411,
                             std::move(*versionData), 0});
  image.resources.push_back({pe::ResourceKey::FromId(pe::kRtRcData), pe::ResourceKey::FromId(101), 0x0411,
                             CodeLikeBytes(bulk, rng), 0});
  image.totalSize = totalSize;
  return pe::BuildPeImage(image, error);
}

// Builds an exe, dll or sys image carrying its component's listed version or else the product's.
std::optional<std::string> MakePe(const SampleFile& f, uint64_t seed, std::string* error) {
  uint16_t version[4] = {kProductVersion[0], kProductVersion[1], kProductVersion[2], kProductVersion[3]};
  for (const ComponentVersion& c : kComponentVersions) {
    if (f.name == c.name) std::copy(std::begin(c.version), std::end(c.version), version);
  }
  // The seed is varied here so the bulk size drawn below does not repeat the first draws of
  // BuildImage's own Rng.
  Rng rng(seed ^ 0x5045);
  std::optional<std::vector<uint8_t>> built;
  if (f.name == kKeyFileName) {
    // Fill the image up to just below the size, then let the writer pad the
    // last bytes (as a signature would) to the exact size.
    size_t bulk = kKeyFileSize - 32768;
    // All three builds reuse the same seed, so a bigger bulk only extends the same byte stream and
    // the image grows predictably.
    built = BuildImage(f, version, bulk, std::nullopt, seed, error);
    if (!built) return std::nullopt;
    const size_t grow = kKeyFileSize - built->size();
    // When the first try falls more than 1024 bytes short, a second try adds all but 1024 of the
    // gap, so 5000 bytes short means 3976 more bulk; the larger bulk is kept only if that image
    // still fits.
    if (grow > 1024) {
      std::optional<std::vector<uint8_t>> closer =
          BuildImage(f, version, bulk + grow - 1024, std::nullopt, seed, error);
      if (closer && closer->size() <= kKeyFileSize) bulk += grow - 1024;
    }
    // The last build names kKeyFileSize as the total, leaving the writer to pad the remaining
    // bytes.
    built = BuildImage(f, version, bulk, kKeyFileSize, seed, error);
  } else {
    // Other images get a random bulk, 30000 to 90000 bytes for drivers and 40000 to 900000 for the
    // rest.
    const size_t bulk = Extension(f.name) == "sys" ? rng.Between(30000, 90000) : rng.Between(40000, 900000);
    built = BuildImage(f, version, bulk, std::nullopt, seed, error);
  }
  if (!built) return std::nullopt;
  return std::string(built->begin(), built->end());
}

// ---------------------------------------------------------------- texts

constexpr const char* kJapaneseSentences[] = {
    "ディスクに書き込む前に、ドライブにメディアが正しくセットされていることを確認してください。",
    "書き込み中は、他のアプリケーションを終了しておくことをお勧めします。",
    "音楽CDを作成する場合は、「オーディオCD」を選択してください。",
    "データの書き込みが完了すると、ベリファイが自動的に開始されます。",
    "一部のドライブでは、最大書き込み速度が制限されることがあります。",
    "ディスクイメージは、ISO 形式または独自形式で保存できます。",
    "ラベル印刷機能では、市販のラベル用紙に印刷できます。",
    "パケットライト形式でフォーマットしたディスクには、エクスプローラーから直接ファイルをコピーできます。",
    "書き込みに失敗した場合は、書き込み速度を下げてもう一度お試しください。",
    "詳しくは、オンラインマニュアルをご覧ください。",
    "本ソフトウェアの著作権は、Nv's Software に帰属します。",
    "本ソフトウェアを無断で複製、改変、配布することを禁じます。",
    "テレビ番組の録画データは、著作権保護の対象となる場合があります。",
    "お問い合わせの際は、ご使用のドライブの型番とバージョン番号をお知らせください。",
};
constexpr const char* kJapaneseHeadings[] = {
    "はじめに", "動作環境", "インストール", "基本的な使い方", "ディスクの作成", "ラベル印刷",
    "困ったときは", "使用許諾契約", "サポート", "制限事項",
};
constexpr const char* kPresetNames[] = {
    "音楽CD（標準）", "データCD（高速）", "データDVD（互換性重視）", "ブルーレイ（標準）",
    "ディスクコピー", "イメージ書き込み", "パケットライト", "ビデオDVD",
};

// The file's name and product line head the text; 4 to 24 numbered sections with random headings
// follow, each holding 2 to 9 sentences indented by a full-width space, all with CRLF line ends
// and converted to Shift-JIS at the end.
std::string JapaneseProse(const SampleFile& f, Rng& rng) {
  std::string utf8 = f.name + "\r\n\r\nNv's Varirida 10.32\r\n\r\n";
  const uint32_t sections = rng.Between(4, 24);
  for (uint32_t s = 1; s <= sections; ++s) {
    utf8 += std::to_string(s) + ". " + kJapaneseHeadings[rng.Below(std::size(kJapaneseHeadings))] + "\r\n\r\n";
    for (uint32_t n = rng.Between(2, 9); n > 0; --n) {
      utf8 += "　";
      utf8 += kJapaneseSentences[rng.Below(std::size(kJapaneseSentences))];
      utf8 += "\r\n";
    }
    utf8 += "\r\n";
  }
  return Sjis(utf8);
}

// Writes 6 to 40 [Preset<n>] sections numbered from 0, each with a preset name, a speed, two
// 0-or-1 flags and a sentence as comment.
std::string JapaneseIni(const SampleFile& f, Rng& rng) {
  std::string utf8;
  const uint32_t sections = rng.Between(6, 40);
  for (uint32_t s = 0; s < sections; ++s) {
    utf8 += "[Preset" + std::to_string(s) + "]\r\n";
    utf8 += std::string("Name=") + kPresetNames[rng.Below(std::size(kPresetNames))] + "\r\n";
    // 4 shifted left by 0 to 3 gives speeds of 4, 8, 16 or 32.
    utf8 += "Speed=" + std::to_string(4 << rng.Below(4)) + "\r\n";
    utf8 += "Verify=" + std::to_string(rng.Below(2)) + "\r\n";
    utf8 += "Finalize=" + std::to_string(rng.Below(2)) + "\r\n";
    utf8 += std::string("Comment=") + kJapaneseSentences[rng.Below(std::size(kJapaneseSentences))] + "\r\n\r\n";
  }
  return Sjis(utf8);
}

// A Shift_JIS-declared HTML 4.01 page with a random heading as title and 3 to 12 headed paragraphs
// of 2 to 6 sentences each, ending with a link to index.htm.
std::string JapaneseHtml(const SampleFile& f, Rng& rng) {
  std::string utf8 =
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\n<html>\r\n<head>\r\n"
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">\r\n"
      "<link rel=\"stylesheet\" href=\"style.css\" type=\"text/css\">\r\n<title>Nv's Varirida 10.32 ";
  utf8 += kJapaneseHeadings[rng.Below(std::size(kJapaneseHeadings))];
  utf8 += "</title>\r\n</head>\r\n<body>\r\n";
  for (uint32_t s = rng.Between(3, 12); s > 0; --s) {
    utf8 += std::string("<h2>") + kJapaneseHeadings[rng.Below(std::size(kJapaneseHeadings))] + "</h2>\r\n<p>\r\n";
    for (uint32_t n = rng.Between(2, 6); n > 0; --n) {
      utf8 += std::string(kJapaneseSentences[rng.Below(std::size(kJapaneseSentences))]) + "<br>\r\n";
    }
    utf8 += "</p>\r\n";
  }
  utf8 += "<p><a href=\"index.htm\">目次へ戻る</a></p>\r\n</body>\r\n</html>\r\n";
  return Sjis(utf8);
}

// Three shapes: runlink.txt gets a fixed [Link] list of six URLs, a css file gets eleven rules
// with random colours, sizes and margins, and every other name gets a table of error messages.
std::string AsciiText(const SampleFile& f, Rng& rng) {
  const std::string lower = Lower(f.name);
  std::string text;
  if (lower == "runlink.txt") {
    text = "[Link]\r\n";
    const char* pages[] = {"support", "faq", "download", "register", "manual", "drives"};
    for (size_t i = 0; i < std::size(pages); ++i) {
      text += "URL" + std::to_string(i) + "=http://www.example.com/varirida/10/" + pages[i] + ".html\r\n";
    }
    return text;
  }
  if (Extension(f.name) == "css") {
    const char* selectors[] = {"body", "h1", "h2", "p", "a", "a:hover", "table", "td", "th", ".note", ".caution"};
    for (const char* s : selectors) {
      // The colour is a six-digit decimal number from 100000 to 899999, whose digits all read as
      // valid hex digits.
      text += std::string(s) + " {\r\n  color: #" + std::to_string(100000 + rng.Below(800000)) +
              ";\r\n  margin: " + std::to_string(rng.Below(12)) + "px;\r\n  font-size: " +
              std::to_string(9 + rng.Below(8)) + "pt;\r\n}\r\n\r\n";
    }
    return text;
  }
  // errors.txt and anything else in ASCII: a table of messages.
  const char* subjects[] = {"Drive", "Media", "Buffer", "Image file", "Session", "Track", "Label printer"};
  const char* problems[] = {"is not ready", "cannot be written", "underrun", "is damaged", "is full",
                            "was ejected", "does not respond"};
  for (uint32_t n = rng.Between(120, 400), i = 1; i <= n; ++i) {
    char code[16];
    // Codes step by seven: entry 1 is E0007 and entry 400 is E2800.
    std::snprintf(code, sizeof code, "E%04u", i * 7);
    text += std::string(code) + "=" + subjects[rng.Below(std::size(subjects))] + " " +
            problems[rng.Below(std::size(problems))] + "\r\n";
  }
  return text;
}

// ---------------------------------------------------------------- images

void PutLe(std::string& out, uint32_t v, int bytes) {
  // Appends the low bytes of v, least significant first.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A 24-bit bottom-up BMP: a gradient, a few discs and a little grain.
std::string Bitmap(const SampleFile& f, Rng& rng) {
  // Four names get fixed dimensions; others get 48 to 256 by 32 to 192 pixels.
  const std::string lower = Lower(f.name);
  uint32_t width = rng.Between(48, 256), height = rng.Between(32, 192);
  if (lower == "nvstartup.bmp") width = 480, height = 320;
  if (lower == "toolbar.bmp") width = 24 * 18, height = 24;
  if (lower == "skin.bmp") width = 320, height = 240;
  if (lower == "title.bmp") width = 560, height = 72;
  // Each row is padded to a multiple of four bytes: 50 pixels take 150 bytes, stored as 152.
  const uint32_t stride = (width * 3 + 3) & ~3u;
  const uint32_t imageSize = stride * height;
  std::string bmp = "BM";
  // The 14-byte file header and 40-byte info header come first, so pixels start at offset 54 and
  // the file is 54 plus the pixel bytes long.
  PutLe(bmp, 14 + 40 + imageSize, 4);
  PutLe(bmp, 0, 4);
  PutLe(bmp, 14 + 40, 4);
  PutLe(bmp, 40, 4);
  PutLe(bmp, width, 4);
  PutLe(bmp, height, 4);
  PutLe(bmp, 1, 2);
  PutLe(bmp, 24, 2);
  PutLe(bmp, 0, 4);  // BI_RGB
  PutLe(bmp, imageSize, 4);
  PutLe(bmp, 2835, 4);  // 72 dpi
  PutLe(bmp, 2835, 4);
  PutLe(bmp, 0, 4);
  PutLe(bmp, 0, 4);
  struct Disc {
    int x, y, r;
    uint8_t b, g, rd;
  };
  // Two to six discs with random centres and colours, their radii from 4 up to half the height, or
  // 5 for short images.
  std::vector<Disc> discs(rng.Between(2, 6));
  for (Disc& d : discs) {
    d = {static_cast<int>(rng.Below(width)), static_cast<int>(rng.Below(height)),
         static_cast<int>(rng.Between(4, std::max<uint32_t>(5, height / 2))), rng.Byte(), rng.Byte(), rng.Byte()};
  }
  const uint8_t base[3] = {rng.Byte(), rng.Byte(), rng.Byte()};
  for (uint32_t y = 0; y < height; ++y) {
    std::string row;
    for (uint32_t x = 0; x < width; ++x) {
      // Pixels are stored blue, green, red; each channel adds its own gradient to a random base
      // and wraps modulo 256.
      uint8_t px[3] = {static_cast<uint8_t>(base[0] + x * 128 / width), static_cast<uint8_t>(base[1] + y * 96 / height),
                       static_cast<uint8_t>(base[2] + (x + y) * 64 / (width + height))};
      for (const Disc& d : discs) {
        const int dx = static_cast<int>(x) - d.x, dy = static_cast<int>(y) - d.y;
        // A pixel inside several discs takes the colour of the last one listed.
        if (dx * dx + dy * dy <= d.r * d.r) px[0] = d.b, px[1] = d.g, px[2] = d.rd;
      }
      // About one pixel in eight gets one channel changed in its low two bits, the grain.
      if (rng.Below(8) == 0) px[rng.Below(3)] ^= static_cast<uint8_t>(rng.Below(4));
      row.append(reinterpret_cast<const char*>(px), 3);
    }
    row.resize(stride, '\0');
    bmp += row;
  }
  return bmp;
}

// ---------------------------------------------------------------- data

// An already compressed document: nothing left for LZSS to find.
std::string Manual(uint32_t size, Rng& rng) {
  // The stream is random bytes between a PDF header and trailer; the header declares Length as
  // size minus 80, and the final resize trims the result to exactly size bytes.
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Length " + std::to_string(size - 80) +
                    " /Filter /FlateDecode >>\nstream\n";
  const std::string tail = "\nendstream\nendobj\n%%EOF\n";
  while (pdf.size() + tail.size() < size) pdf.push_back(static_cast<char>(rng.Byte()));
  pdf += tail;
  pdf.resize(size);
  return pdf;
}

// Fixed-size records of a small database: a signature, then entries with a
// code, a few numbers and a padded name.
std::string Records(const SampleFile& f, Rng& rng) {
  // After a 4-byte signature, a 2-byte field and the record count, each of 800 to 6000 records
  // takes 64 bytes: a 24-byte zero-padded name, eight numeric fields and 12 zero bytes, so 1000
  // records make 64010 bytes.
  std::string data = "NVDB";
  PutLe(data, 0x0A20, 2);
  const uint32_t count = rng.Between(800, 6000);
  PutLe(data, count, 4);
  const char* makers[] = {"NVM", "QDX", "KRT", "ZEL", "HOV", "PAM", "TRI", "OKA"};
  for (uint32_t i = 0; i < count; ++i) {
    std::string name = std::string(makers[rng.Below(std::size(makers))]) + " " + std::to_string(rng.Below(999));
    name.resize(24, '\0');
    data += name;
    PutLe(data, i, 4);
    PutLe(data, rng.Below(5), 4);
    PutLe(data, 1u << rng.Below(6), 4);
    PutLe(data, static_cast<uint32_t>(rng.Next()), 4);
    data.append(12, '\0');
    PutLe(data, rng.Below(65536), 2);
    PutLe(data, 0xFFFF, 2);
    PutLe(data, static_cast<uint32_t>(rng.Next()), 4);
    PutLe(data, 0, 4);
  }
  return data;
}

}  // namespace

// Dispatches on the extension; a file whose extension matches none of the branches gets database
// records.
std::optional<std::string> MakeSampleFile(const SampleFile& f, std::string* error) {
  const uint64_t seed = SeedOf(f);
  Rng rng(seed);
  const std::string ext = Extension(f.name);
  if (ext == "exe" || ext == "dll" || ext == "sys") return MakePe(f, seed, error);
  if (ext == "pdf") {
    // Only the PDF at kManualGroup and kManualFile gets kManualSize; other PDFs are 200000 to
    // 900000 bytes.
    const uint32_t size = f.group == kManualGroup && f.file == kManualFile ? kManualSize : rng.Between(200000, 900000);
    return Manual(size, rng);
  }
  if (ext == "bmp") return Bitmap(f, rng);
  if (ext == "ini") return JapaneseIni(f, rng);
  if (ext == "htm" || ext == "html") return JapaneseHtml(f, rng);
  if (ext == "txt" || ext == "css") {
    const std::string lower = Lower(f.name);
    // errors.txt, runlink.txt and css files are ASCII; every other txt file is Japanese prose.
    if (lower == "errors.txt" || lower == "runlink.txt" || ext == "css") return AsciiText(f, rng);
    return JapaneseProse(f, rng);
  }
  return Records(f, rng);
}

// Group 1, file 2 gives (97 + 26) * 60 + 4 = 7384 seconds after kBase; the group and index weights
// spread entries over minutes, plus an even offset of up to 58 seconds.
int64_t SampleFileTime(const SampleFile& f) {
  // 2012-02-20 09:00:00 UTC, then a few minutes per file.
  constexpr int64_t kBase = 1329728400;
  return kBase + (static_cast<int64_t>(f.group) * 97 + f.file * 13) * 60 + (f.file % 30) * 2;
}

}  // namespace samplegen

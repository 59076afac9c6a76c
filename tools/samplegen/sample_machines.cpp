/*
 * Builds the sample machine folders on the host disk from a fixed table of machines. For each row
 * it reads the machine's drive_c.attributes manifest, makes deterministic content for every file
 * listed there (PE images, Shift-JIS or ASCII texts, bitmaps, documents, record data), removes
 * anything the manifest does not name, and then sets each entry's write time. The update list
 * supplies the key file's name and, for releases the table leaves at zero, its size. A stamp file
 * holds a hash of the inputs and of the resulting listing, so a machine whose inputs and files are
 * unchanged is skipped. Machines are made in table order, and the first failure stops the run.
 */
#include "tools/samplegen/sample_machines.h"

#include "tools/samplegen/host_files.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "formats/pe_image.h"
#include "formats/pe_writer.h"
#include "formats/version_info_writer.h"
#include "platform/sim/file_time_text.h"
#include "platform/types.h"
#include "tools/upkit/cp932.h"
#include "tools/upkit/ini_scan.h"

namespace samplegen {

namespace {

namespace fs = std::filesystem;
namespace pe = formats::pe;

// Each row gives the machine folder, the installed release (all zeros for none) and a key file
// size; a size of 0 means the size is looked up in the update list for that release.
constexpr SampleMachine kMachines[] = {
    {"installed-10.29", {10, 2, 9, 0}, 0},
    {"installed-10.32", {10, 3, 2, 0}, 0},
    // A release after this package: the list has no size for it.
    {"installed-10.33", {10, 3, 3, 0}, 6803976},
    {"not-installed", {0, 0, 0, 0}, 0},
    {"win2000-10.15", {10, 1, 5, 0}, 0},
    {"winxp64-10.29", {10, 2, 9, 0}, 0},
    {"win98-10.09", {10, 0, 9, 0}, 0},
};

// Holds the hash of the last successful build, one hex line; compared before and written after
// each machine.
constexpr const char* kStampName = ".samplegen-stamp";
// Manifest read from each machine folder; its bytes also feed the stamp hash.
constexpr const char* kManifestName = "drive_c.attributes";
// Subfolder of each machine that receives the generated files.
constexpr const char* kDriveName = "drive_c";

// ---------------------------------------------------------------- small tools

// splitmix64: tiny, fast, and the same on every platform.
class Rng {
 public:
  // The same seed always yields the same sequence, which keeps every generated file byte-for-byte
  // repeatable.
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  // splitmix64 step: the state advances by a fixed odd increment and is then mixed by two
  // xor-shift-multiply rounds.
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Returns a number in [low, high].
  std::uint32_t Between(std::uint32_t low, std::uint32_t high) {
    // The 1ull makes the range arithmetic 64-bit, so Between(0, 0xFFFFFFFF) divides by 2^32
    // instead of wrapping to zero.
    return low + static_cast<std::uint32_t>(Next() % (high - low + 1ull));
  }
  // Takes a built-in array by reference so that N is deduced; a pointer or a std::vector will not
  // bind to it.
  template <class T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Next() % N];
  }
  // Uses the top 8 bits of the 64-bit output.
  std::uint8_t Byte() { return static_cast<std::uint8_t>(Next() >> 56); }

 private:
  std::uint64_t state_;
};

// 64-bit FNV-1a; passing an earlier hash as the second argument chains one text onto another, as
// the stamp does.
std::uint64_t Fnv(std::string_view bytes, std::uint64_t hash = 0xCBF29CE484222325ull) {
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3ull;
  }
  return hash;
}

// Only ASCII letters are folded, and bytes of Shift-JIS or UTF-8 pass through unchanged.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return out;
}

// Lower-cased text after the last dot: "Setup.EXE" gives "exe", "a.tar.GZ" gives "gz", and a name
// with no dot gives "".
std::string Extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? "" : Lower(name.substr(dot + 1));
}

// A trailing '\r' is stripped as well, so CRLF input yields the same values as LF input.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// Whole file in binary; nullopt when it cannot be opened or the read fails, while an empty file
// gives an empty string.
std::optional<std::string> ReadHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Sets the host's last-write time of path to a FILETIME.
bool SetHostTime(const fs::path& path, platform::FileTime time) {
  // FILETIME counts 100-ns ticks since 1601; subtracting the Unix-epoch FILETIME and multiplying
  // by 100 gives nanoseconds since 1970, which file_clock::from_sys converts. Times before 1970
  // are rejected by ReadManifest before they reach this function.
  const auto ticks = static_cast<std::int64_t>(time.Value() - platform::sim::kUnixEpochFileTime);
  const std::chrono::sys_time<std::chrono::nanoseconds> sys{std::chrono::nanoseconds(ticks * 100)};
  std::error_code ec;
  fs::last_write_time(path, std::chrono::file_clock::from_sys(sys), ec);
  return !ec;
}

// Returns UTF-8 text of this file as Shift-JIS (every literal here converts).
std::string Sjis(std::string_view utf8) {
  std::string out, why;
  // When the exact conversion fails, the UTF-8 bytes are returned unchanged rather than an error.
  return formats::Utf8ToCp932Exact(utf8, &out, &why) ? out : std::string(utf8);
}

// Each byte becomes one UTF-16 code unit, so only ASCII input maps to the intended characters.
std::u16string Utf16(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// ---------------------------------------------------------------- releases

struct Release {
  std::uint16_t v[4] = {};

  // A release of all zeros stands for a machine without the suite.
  bool Installed() const { return v[0] != 0 || v[1] != 0 || v[2] != 0 || v[3] != 0; }
  // "10.29", as the suite names its releases.
  std::string Name() const { return std::to_string(v[0]) + "." + std::to_string(v[1]) + std::to_string(v[2]); }
  // The year the release came out, for copyright lines.
  int Year() const { return 2009 + v[1]; }
  // Packs the four 16-bit fields into one 64-bit value, so distinct releases give distinct seeds;
  // MakeContent xors it with the name hash.
  std::uint64_t Seed() const {
    return (static_cast<std::uint64_t>(v[0]) << 48) | (static_cast<std::uint64_t>(v[1]) << 32) |
           (static_cast<std::uint64_t>(v[2]) << 16) | v[3];
  }
};

// Returns "10, 2, 9, 0": version resource texts as resource scripts write them.
std::string VersionText(const std::uint16_t (&v)[4]) {
  return std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " + std::to_string(v[2]) + ", " +
         std::to_string(v[3]);
}

// Reads "10,2,9,0" (or "10.2.9.0", blanks allowed) into four numbers.
std::optional<std::array<std::uint16_t, 4>> ParseVersion(std::string_view text) {
  // Digits accumulate into the current field, a separator moves to the next one, and blanks are
  // skipped anywhere.
  std::array<std::uint16_t, 4> v{};
  std::size_t field = 0;
  bool digits = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      // Rejects a fifth field, and a field that already exceeds 6553 before another digit is
      // added.
      if (field >= 4 || v[field] > 6553) return std::nullopt;
      v[field] = static_cast<std::uint16_t>(v[field] * 10 + (c - '0'));
      digits = true;
    } else if (c == ',' || c == '.') {
      // An empty field such as "10,,9,0" or a leading separator fails here.
      if (!digits) return std::nullopt;
      ++field;
      digits = false;
    } else if (c != ' ') {
      return std::nullopt;
    }
  }
  // Exactly four non-empty fields: "10,2,9" and "10,2,9,0," both fail.
  if (field != 3 || !digits) return std::nullopt;
  return v;
}

// What the update list tells about the installed product.
struct ListFacts {
  // Compared case-insensitively with file names in MakeContent to pick out the key file.
  std::string keyFile;                                      // "ZIRAZI9.exe"
  std::map<std::array<std::uint16_t, 4>, std::uint32_t> keyFileSizes;  // by release
};

// Reads [General] KeyFile, then Versions=N and the pairs Version0/Length0 through
// Version(N-1)/Length(N-1). A missing or non-numeric Versions gives N of 0 and an empty size map.
// A repeated version keeps the later length.
std::optional<ListFacts> ReadList(const fs::path& path, std::string* error) {
  const auto bytes = ReadHostFile(path);
  if (!bytes) {
    *error = path.string() + ": cannot read";
    return std::nullopt;
  }
  const upkit::IniDocument doc = upkit::ScanIni(*bytes);
  ListFacts facts;
  facts.keyFile = std::string(Trim(doc.Value("General", "KeyFile").value_or("")));
  if (facts.keyFile.empty()) {
    *error = path.string() + ": [General] names no KeyFile";
    return std::nullopt;
  }
  const int count = std::atoi(doc.Value("General", "Versions").value_or("0").c_str());
  for (int i = 0; i < count; ++i) {
    const auto version = ParseVersion(Trim(doc.Value("General", "Version" + std::to_string(i)).value_or("")));
    const std::string length(Trim(doc.Value("General", "Length" + std::to_string(i)).value_or("")));
    if (!version || length.empty()) {
      *error = path.string() + ": Version" + std::to_string(i) + " or Length" + std::to_string(i) + " is not usable";
      return std::nullopt;
    }
    facts.keyFileSizes[*version] = static_cast<std::uint32_t>(std::strtoul(length.c_str(), nullptr, 10));
  }
  return facts;
}

// ---------------------------------------------------------------- PE images

// Components the suite takes from elsewhere carry their own versions.
struct ComponentVersion {
  // Compared with the whole lower-cased file name.
  const char* name;  // lower case
  std::uint16_t version[4];
};
// A file named here gets this version in its resource instead of the machine's release version.
constexpr ComponentVersion kComponentVersions[] = {
    {"qlxenc.dll", {4, 1, 3, 7}},   {"tncodec.dll", {2, 0, 5, 1}},     {"avcviddec.dll", {1, 7, 9, 0}},
    {"mp3enc.dll", {3, 9, 2, 0}},   {"yomiconv.dll", {2, 4, 8, 3}},    {"halyardcore.dll", {5, 0, 9, 2}},
    {"cdrnvdrv.sys", {1, 0, 10, 4}},
};

// Bytes with the texture of compiled code: short recurring sequences, a few
// immediates, alignment padding.
std::vector<std::uint8_t> CodeLike(std::size_t size, Rng& rng) {
  // A vocabulary of 256 random "words" of 1 to 6 bytes; reusing them makes the output repetitive
  // enough to compress like code.
  std::vector<std::vector<std::uint8_t>> words(256);
  for (auto& w : words) {
    w.resize(rng.Between(1, 6));
    for (auto& b : w) b = rng.Byte();
  }
  std::vector<std::uint8_t> out;
  out.reserve(size + 16);
  while (out.size() < size) {
    const std::uint64_t r = rng.Next();
    // Roughly 80 in 100 steps emit a word, 17 emit 1 to 4 loose bytes, and 3 emit a padding run.
    const unsigned pick = static_cast<unsigned>(r % 100);
    if (pick < 80) {
      // The minimum of two random indices favours low indices, so a few words recur much more
      // often than the rest.
      const auto& w = words[std::min((r >> 8) & 255, (r >> 16) & 255)];
      out.insert(out.end(), w.begin(), w.end());
    } else if (pick < 97) {
      // n is 1 to 4, and its bytes come from bits 32 to 63 of the same random value.
      for (unsigned n = 1 + ((r >> 24) & 3); n > 0; --n) out.push_back(static_cast<std::uint8_t>(r >> (24 + 8 * n)));
    } else {
      // A run of 1 to 16 bytes, 0xCC when pick is odd and 0x00 when it is even.
      out.insert(out.end(), 1 + ((r >> 32) & 15), pick & 1 ? 0xCC : 0x00);
    }
  }
  // The last chunk may overshoot, so the output is cut back to the exact size.
  out.resize(size);
  return out;
}

// Builds a PE image holding a Japanese version resource and one RCDATA block of code-like bytes.
// The key file's total size is pinned to keyFileSize, while other images take their bulk from the
// generator.
std::optional<std::string> MakeImage(const std::string& name, const Release& release, bool keyFile,
                                     std::uint32_t keyFileSize, Rng& rng, std::string* error) {
  const std::string lower = Lower(name);
  const std::string ext = Extension(name);
  // Starts from the machine's release, and kComponentVersions may override it for bundled
  // components.
  std::uint16_t version[4] = {release.v[0], release.v[1], release.v[2], release.v[3]};
  for (const ComponentVersion& c : kComponentVersions)
    if (lower == c.name) std::copy(std::begin(c.version), std::end(c.version), version);

  pe::VersionResourceSpec recipe;
  // The same four numbers serve as both the file and the product version.
  recipe.fixed = pe::MakeFixedFileInfo(version, version);
  if (ext == "dll") recipe.fixed.fileType = 2;                          // VFT_DLL
  if (ext == "sys") recipe.fixed.fileType = 3, recipe.fixed.fileSubtype = 7;  // VFT_DRV, VFT2_DRV_SYSTEM
  const pe::Translation japanese{0x0411, 0x04B0};
  const std::u16string text = Utf16(VersionText(version));
  const char* description = keyFile ? "Nv's Varirida" : ext == "sys" ? "Nv's Varirida disc driver"
                                                    : ext == "exe"   ? "Nv's Varirida tool"
                                                                     : "Nv's Varirida module";
  recipe.stringTables.push_back(
      {japanese,
       {{u"CompanyName", u"Nv's Software"},
        {u"FileDescription", Utf16(description)},
        {u"FileVersion", text},
        {u"InternalName", Utf16(name.substr(0, name.rfind('.')))},
        {u"LegalCopyright", Utf16("Copyright (C) 2003-" + std::to_string(release.Year()) + " Nv's Software")},
        {u"OriginalFilename", Utf16(name)},
        {u"ProductName", u"Nv's Varirida"},
        {u"ProductVersion", text}}});
  recipe.translations.push_back(japanese);
  auto versionData = pe::BuildVersionResource(recipe, error);
  if (!versionData) return std::nullopt;

  // The key file is filled to a little below its size and then padded to it
  // exactly, as a signature block at its end would; the rest are sized freely.
  constexpr std::size_t kKeyFileTail = 6144;
  // The bulk is keyFileSize minus the 6144-byte tail, so a size below 12288 bytes is refused here.
  if (keyFile && keyFileSize < 2 * kKeyFileTail) {
    *error = "a key file of " + std::to_string(keyFileSize) + " bytes is too small for an image";
    return std::nullopt;
  }
  // For the listed key size 6735784 the bulk is 6735784 - 6144 = 6729640 bytes; drivers get 20000
  // to 60000 and other images 16000 to 240000 random bytes.
  const std::size_t bulk = keyFile ? keyFileSize - kKeyFileTail : ext == "sys" ? rng.Between(20000, 60000)
                                                                               : rng.Between(16000, 240000);
  pe::ImageSpec image;
  image.dll = ext == "dll";
  // Subsystem 1 for .sys files and 2 for everything else.
  image.subsystem = ext == "sys" ? 1 : 2;
  // The stamp rises with the release's second and third fields and differs per file name by up to
  // a day's worth of seconds (mod 86400), yet stays fixed for a given name and release.
  image.timeDateStamp = 0x4A000000u + release.v[1] * 0x1E00000u + release.v[2] * 0x300000u +
                        static_cast<std::uint32_t>(Fnv(lower) % 86400u);
  image.resources.push_back({pe::ResourceKey::FromId(pe::kRtVersion), pe::ResourceKey::FromId(1), 0x0411,
                             std::move(*versionData), 0});
  image.resources.push_back({pe::ResourceKey::FromId(pe::kRtRcData), pe::ResourceKey::FromId(101), 0x0411,
                             CodeLike(bulk, rng), 0});
  // Only the key file has its total size set; other images end wherever the builder puts them.
  if (keyFile) image.totalSize = keyFileSize;
  auto built = pe::BuildPeImage(image, error);
  if (!built) return std::nullopt;
  return std::string(built->begin(), built->end());
}

// ---------------------------------------------------------------- texts

constexpr const char* kSentences[] = {
    "書き込みを始める前に、ドライブにディスクが入っていることを確かめてください。",
    "書き込みの間は、ほかのアプリケーションを終了しておくと安定します。",
    "音楽ディスクを作るときは、「オーディオディスク」を選んでください。",
    "書き込みが終わると、内容の照合が自動的に始まります。",
    "ドライブによっては、書き込み速度の上限が低く抑えられます。",
    "ディスクイメージは、ISO 形式で保存できます。",
    "ラベル印刷では、市販のラベル用紙に合わせて位置を調整できます。",
    "書き込みに失敗したときは、速度を下げてもう一度お試しください。",
    "お問い合わせの際は、ドライブの型番とこのソフトウェアのバージョンをお知らせください。",
    "本ソフトウェアの著作権は Nv's Software に帰属します。",
};
constexpr const char* kHeadings[] = {"はじめに", "動作環境", "インストール", "使い方", "ディスクの作成",
                                     "ラベル印刷", "困ったときは", "使用許諾", "サポート", "既知の問題"};

// A title, then 3 to 12 numbered sections of 2 to 6 sentences, each indented by an ideographic
// space, with CRLF line ends, converted to Shift-JIS as a whole.
std::string Prose(const std::string& name, const Release& release, Rng& rng) {
  std::string utf8 = name + "\r\n\r\nNv's Varirida " + release.Name() + "\r\n\r\n";
  for (std::uint32_t s = 1, n = rng.Between(3, 12); s <= n; ++s) {
    utf8 += std::to_string(s) + ". " + rng.Pick(kHeadings) + "\r\n\r\n";
    for (std::uint32_t k = rng.Between(2, 6); k > 0; --k) utf8 += std::string("　") + rng.Pick(kSentences) + "\r\n";
    utf8 += "\r\n";
  }
  return Sjis(utf8);
}

// A Shift-JIS page that declares its charset and links style.css, with 2 to 8 headed paragraphs.
std::string Html(const Release& release, Rng& rng) {
  std::string utf8 =
      "<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">\r\n"
      "<link rel=\"stylesheet\" href=\"style.css\" type=\"text/css\">\r\n<title>Nv's Varirida " +
      release.Name() + " " + rng.Pick(kHeadings) + "</title>\r\n</head>\r\n<body>\r\n";
  for (std::uint32_t s = rng.Between(2, 8); s > 0; --s) {
    utf8 += std::string("<h2>") + rng.Pick(kHeadings) + "</h2>\r\n<p>\r\n";
    for (std::uint32_t k = rng.Between(2, 5); k > 0; --k) utf8 += std::string(rng.Pick(kSentences)) + "<br>\r\n";
    utf8 += "</p>\r\n";
  }
  return Sjis(utf8 + "</body>\r\n</html>\r\n");
}

// discpreset.ini gets 4 to 12 [PresetN] sections; any other .ini gets a [Resource] section with 20
// to 120 TextNNN keys starting at Text100.
std::string Ini(const std::string& lower, const Release& release, Rng& rng) {
  std::string utf8 = "; Nv's Varirida " + release.Name() + "\r\n";
  if (lower == "discpreset.ini") {
    constexpr const char* kPresets[] = {"音楽ディスク（標準）", "データディスク（高速）", "ディスクコピー",
                                        "イメージ書き込み", "ビデオディスク"};
    for (std::uint32_t s = 0, n = rng.Between(4, 12); s < n; ++s) {
      // Speed is 4 shifted left by 0 to 3, so it is one of 4, 8, 16 or 32.
      utf8 += "[Preset" + std::to_string(s) + "]\r\nName=" + rng.Pick(kPresets) +
              "\r\nSpeed=" + std::to_string(4u << rng.Between(0, 3)) +
              "\r\nVerify=" + std::to_string(rng.Between(0, 1)) + "\r\n\r\n";
    }
    return Sjis(utf8);
  }
  utf8 += "[Resource]\r\nVersion=" + release.Name() + "\r\n";
  for (std::uint32_t i = 0, n = rng.Between(20, 120); i < n; ++i)
    utf8 += "Text" + std::to_string(100 + i) + "=" + rng.Pick(kHeadings) + "\r\n";
  return Sjis(utf8);
}

// runlink.txt takes no random values, so it depends only on the release name. .css files get one
// rule per selector. Any other name gets error-code lines.
std::string AsciiText(const std::string& lower, const Release& release, Rng& rng) {
  std::string text;
  if (lower == "runlink.txt") {
    text = "[Link]\r\n";
    const char* pages[] = {"support", "faq", "download", "register", "drives"};
    for (std::size_t i = 0; i < std::size(pages); ++i)
      text += "URL" + std::to_string(i) + "=http://www.example.com/varirida/" + release.Name() + "/" + pages[i] +
              ".html\r\n";
    return text;
  }
  if (Extension(lower) == "css") {
    for (const char* s : {"body", "h1", "h2", "p", "a", "table", "td", ".note"})
      text += std::string(s) + " {\r\n  margin: " + std::to_string(rng.Between(0, 12)) + "px;\r\n  font-size: " +
              std::to_string(rng.Between(9, 16)) + "pt;\r\n}\r\n\r\n";
    return text;
  }
  const char* subjects[] = {"Drive", "Media", "Buffer", "Image file", "Session", "Track"};
  const char* problems[] = {"is not ready", "cannot be written", "underrun", "is damaged", "is full"};
  for (std::uint32_t i = 1, n = rng.Between(60, 200); i <= n; ++i) {
    char code[16];
    // Codes step by 7: i = 1 gives "E0007" and i = 200 gives "E1400".
    std::snprintf(code, sizeof code, "E%04u", i * 7);
    text += std::string(code) + "=" + rng.Pick(subjects) + " " + rng.Pick(problems) + "\r\n";
  }
  return text;
}

// ---------------------------------------------------------------- other data

void PutLe(std::string& out, std::uint32_t v, int bytes) {
  // Writes the low bytes first; with bytes = 2 only the low 16 bits of v are kept.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A 24-bit bottom-up BMP with a gradient.
std::string Bitmap(Rng& rng) {
  // Each row is padded to a multiple of 4 bytes: a width of 33 gives 99 + 3 = 102, rounded down to
  // 100 by the mask.
  const std::uint32_t width = rng.Between(32, 320), height = rng.Between(16, 200);
  const std::uint32_t stride = (width * 3 + 3) & ~3u;
  std::string bmp = "BM";
  // The file size is the 54-byte header (14-byte file header plus 40-byte info header) plus the
  // pixel rows.
  PutLe(bmp, 54 + stride * height, 4);
  PutLe(bmp, 0, 4);
  PutLe(bmp, 54, 4);
  PutLe(bmp, 40, 4);
  PutLe(bmp, width, 4);
  PutLe(bmp, height, 4);
  PutLe(bmp, 1, 2);
  PutLe(bmp, 24, 2);
  PutLe(bmp, 0, 4);
  PutLe(bmp, stride * height, 4);
  PutLe(bmp, 2835, 4);
  PutLe(bmp, 2835, 4);
  PutLe(bmp, 0, 4);
  PutLe(bmp, 0, 4);
  // Channel values wrap modulo 256 when the base plus the gradient passes 255.
  const std::uint8_t base[3] = {rng.Byte(), rng.Byte(), rng.Byte()};
  for (std::uint32_t y = 0; y < height; ++y) {
    std::string row;
    for (std::uint32_t x = 0; x < width; ++x) {
      row.push_back(static_cast<char>(base[0] + x * 128 / width));
      row.push_back(static_cast<char>(base[1] + y * 96 / height));
      row.push_back(static_cast<char>(base[2] + (x + y) * 64 / (width + height)));
    }
    row.resize(stride, '\0');
    bmp += row;
  }
  return bmp;
}

// An already compressed document.
std::string Document(Rng& rng) {
  // The random filler does not compress, which gives the package a payload whose compressed form
  // is no smaller.
  const std::uint32_t size = rng.Between(300000, 1200000);
  std::string pdf = "%PDF-1.4\n1 0 obj\n<< /Length " + std::to_string(size - 64) + " /Filter /FlateDecode >>\nstream\n";
  const std::string tail = "\nendstream\nendobj\n%%EOF\n";
  while (pdf.size() + tail.size() < size) pdf.push_back(static_cast<char>(rng.Byte()));
  pdf += tail;
  // Cuts off any bytes beyond the chosen size.
  pdf.resize(size);
  return pdf;
}

// Fixed-size records of a small database.
std::string Records(Rng& rng) {
  // Eight header bytes (magic and count), then count records of 32 bytes each: a 20-byte
  // NUL-padded name, the index, a random word and a power of two from 1 to 32.
  std::string data = "NVDB";
  const std::uint32_t count = rng.Between(200, 2000);
  PutLe(data, count, 4);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string name = "DRV " + std::to_string(rng.Between(0, 999));
    name.resize(20, '\0');
    data += name;
    PutLe(data, i, 4);
    PutLe(data, static_cast<std::uint32_t>(rng.Next()), 4);
    PutLe(data, 1u << rng.Between(0, 5), 4);
  }
  return data;
}

// Returns the bytes of the file name on a machine with release installed.
std::optional<std::string> MakeContent(const std::string& name, const Release& release, const ListFacts& list,
                                       std::uint32_t keyFileSize, std::string* error) {
  // The file type is chosen by extension alone, and the bytes depend only on the lower-cased name
  // and the release.
  const std::string lower = Lower(name);
  const std::string ext = Extension(name);
  // The same name in any letter case gives the same bytes on the same release, and the same name
  // differs between releases.
  Rng rng(Fnv(lower) ^ release.Seed());
  if (ext == "exe" || ext == "dll" || ext == "sys") {
    // A program image needs a release version, so a machine without the suite cannot list one.
    if (!release.Installed()) {
      *error = "a program file on a machine without the suite: its version is unknown";
      return std::nullopt;
    }
    return MakeImage(name, release, lower == Lower(list.keyFile), keyFileSize, rng, error);
  }
  if (ext == "htm" || ext == "html") return Html(release, rng);
  if (ext == "ini") return Ini(lower, release, rng);
  // These two names are matched before the general .txt case, so they get ASCII text and not
  // Shift-JIS prose.
  if (lower == "runlink.txt" || lower == "errors.txt" || ext == "css") return AsciiText(lower, release, rng);
  if (ext == "txt") return Prose(name, release, rng);
  if (ext == "bmp") return Bitmap(rng);
  if (ext == "pdf") return Document(rng);
  // Any extension not matched above, including none, gets record data.
  return Records(rng);
}

// ---------------------------------------------------------------- the manifest

struct ManifestEntry {
  // Kept as the manifest spells it, with backslashes turned into slashes and outer slashes
  // removed.
  std::string path;  // relative to drive_c, levels joined by '/', as spelt
  bool folder = false;
  // Taken from the WRITE field, which must be at or after 1970.
  platform::FileTime write;
  // Line number in the manifest, used to place later errors on the right line.
  int line = 0;
};

// Reads drive_c.attributes. Every entry must give its write time (it becomes
// the host file's time, which the loader takes for "-" in the other fields)
// and every folder that holds an entry must have a line of its own, so that
// nothing of the drive takes the time it happened to be made at.
std::optional<std::vector<ManifestEntry>> ReadManifest(std::string_view text, std::string* error) {
  // Each data line is ATTRIBUTES CREATION ACCESS WRITE PATH. The rest of the line after the fourth
  // field is the path, so it may contain blanks. Blank lines and lines starting with '#' or ';'
  // are skipped. The creation and access fields only need to be present here.
  std::vector<ManifestEntry> entries;
  // Lower-cased keys make duplicate and parent checks case-insensitive while entries keep their
  // own spelling.
  std::map<std::string, std::size_t> byKey;  // lower-case path -> entry
  int number = 0;
  auto fail = [&](const std::string& what) {
    *error = std::string(kManifestName) + ": line " + std::to_string(number) + ": " + what;
    return std::nullopt;
  };
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(start, end - start));
    start = end + 1;
    ++number;
    // A UTF-8 byte-order mark is removed only from the first line.
    if (number == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    std::string_view fields[4];
    for (std::string_view& field : fields) {
      line = Trim(line);
      const std::size_t blank = line.find_first_of(" \t");
      if (blank == std::string_view::npos) return fail("expected ATTRIBUTES CREATION ACCESS WRITE PATH");
      field = line.substr(0, blank);
      line.remove_prefix(blank);
    }
    const std::string_view rawPath = Trim(line);
    if (rawPath.empty()) return fail("expected ATTRIBUTES CREATION ACCESS WRITE PATH");
    std::string hex(fields[0]);
    // An optional 0x or 0X prefix is allowed; "0x" alone stays as it is and fails the parse below.
    if (hex.size() > 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) hex.erase(0, 2);
    char* stop = nullptr;
    const unsigned long attributes = std::strtoul(hex.c_str(), &stop, 16);
    if (hex.empty() || *stop != '\0') return fail("'" + std::string(fields[0]) + "' is not a hexadecimal attribute value");
    // "-" is allowed in the other fields but not here, because this field sets the host file's
    // time.
    if (fields[3] == "-") return fail("the write time must be given (it becomes the host file's time)");
    const auto write = platform::sim::ParseFileTimeText(fields[3]);
    if (!write || write->Value() < platform::sim::kUnixEpochFileTime)
      return fail("write time '" + std::string(fields[3]) + "' is no time after 1970");

    std::string path;
    for (char c : rawPath) path.push_back(c == '\\' ? '/' : c);
    while (!path.empty() && path.front() == '/') path.erase(0, 1);
    while (!path.empty() && path.back() == '/') path.pop_back();
    // Wrapping the path in slashes lets one search find ".." or "." as the first, a middle or the
    // last part; doubled slashes are rejected too.
    if (path.empty() || path.find("//") != std::string::npos || ("/" + path + "/").find("/../") != std::string::npos ||
        ("/" + path + "/").find("/./") != std::string::npos)
      return fail("'" + std::string(rawPath) + "' is not a path inside the drive");
    // A second line for the same path in any letter case is an error.
    if (!byKey.emplace(Lower(path), entries.size()).second) return fail("'" + path + "' again");
    // Attribute bit 0x10 marks a directory.
    entries.push_back({path, (attributes & 0x10) != 0, *write, number});
  }
  // The second pass runs once every line is known, so a folder may be listed after its contents.
  // Each parent must exist, be a folder and be spelt the same: for "Apps/Tool/a.exe" a folder line
  // "Apps/Tool" is required, and "apps/tool" is not accepted.
  for (const ManifestEntry& e : entries) {
    const std::size_t slash = e.path.rfind('/');
    if (slash == std::string::npos) continue;
    const auto parent = byKey.find(Lower(e.path.substr(0, slash)));
    // Points error messages at the child's line, not at the last line read.
    number = e.line;
    if (parent == byKey.end()) return fail("its folder '" + e.path.substr(0, slash) + "' has no line");
    if (!entries[parent->second].folder) return fail("'" + e.path.substr(0, slash) + "' is listed as a file");
    if (entries[parent->second].path != e.path.substr(0, slash))
      return fail("spell the folder as its own line does: '" + entries[parent->second].path + "'");
  }
  return entries;
}

// ---------------------------------------------------------------- one machine

// Returns what the drive folder holds now for the manifest's entries: type,
// size and host time of each, so that a changed or missing file shows.
std::string Listing(const fs::path& drive, const std::vector<ManifestEntry>& entries) {
  // One line per entry: "path dir|file|none", the size for a regular file, and the host write time
  // (or "-" when it cannot be read).
  std::string out;
  for (const ManifestEntry& e : entries) {
    const fs::path p = drive / e.path;
    std::error_code ec;
    // symlink_status does not follow links, so a link where a file belongs reads as "none" and
    // changes the listing.
    const fs::file_status status = fs::symlink_status(p, ec);
    out += e.path + (fs::is_directory(status) ? " dir " : fs::is_regular_file(status) ? " file " : " none ");
    if (fs::is_regular_file(status)) out += std::to_string(fs::file_size(p, ec)) + " ";
    const auto t = fs::last_write_time(p, ec);
    out += ec ? "-" : std::to_string(t.time_since_epoch().count());
    out += "\n";
  }
  return out;
}

// The running generator: a rebuilt samplegen makes every machine again.
std::string GeneratorIdentity() {
  std::error_code ec;
  // Linux-specific; any failure gives "unknown", and a rebuilt generator is then not noticed
  // through this value.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "unknown";
  const auto size = fs::file_size(self, ec);
  const auto time = fs::last_write_time(self, ec);
  // Path, size and modification time of the executable; a rebuild changes the stamp hash of every
  // machine.
  return self.string() + " " + std::to_string(size) + " " + std::to_string(time.time_since_epoch().count());
}

std::string Hex(std::uint64_t v) {
  char buffer[20];
  // 16 hex digits plus the terminator fit the 20-byte buffer.
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(v));
  return buffer;
}

// Removes everything under drive that the manifest does not name, spelt as it
// spells it (so a folder renamed only in letter case goes too).
void RemoveStrays(const fs::path& drive, const std::vector<ManifestEntry>& entries, int* removed) {
  // Exact spellings, not lower-cased, so a case-only difference on disk is treated as a stray.
  std::set<std::string> named;
  for (const ManifestEntry& e : entries) named.insert(e.path);
  std::vector<fs::path> strays;
  std::error_code ec;
  // Paths are only collected during the walk and removed afterwards, so the iterator is never left
  // pointing at removed entries. An error ends the walk.
  for (fs::recursive_directory_iterator it(drive, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), drive, ec).generic_string();
    if (!named.count(rel)) {
      strays.push_back(it->path());
      // A stray folder is removed whole, so the walk does not descend into it.
      it.disable_recursion_pending();
    }
  }
  for (const fs::path& p : strays) {
    std::error_code removeError;
    // Counts each top-level stray removed, not the files inside it.
    if (fs::remove_all(p, removeError) > 0) ++*removed;
  }
}

// Returns 0 when the machine is up to date or has been rebuilt, 2 when its folder is missing, and
// 1 on any other failure.
int MakeMachine(const fs::path& dir, const SampleMachine& machine, const ListFacts& list, const std::string& generator,
                bool terminal) {
  const std::string label = dir.string();
  auto fail = [&](const std::string& what) {
    std::fprintf(stderr, "samplegen: %s: %s\n", label.c_str(), what.c_str());
    return 1;
  };
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    std::fprintf(stderr, "samplegen: %s: missing (a sample machine needs its machine.ini, registry.reg and %s)\n",
                 label.c_str(), kManifestName);
    return 2;
  }
  const auto manifestBytes = ReadHostFile(dir / kManifestName);
  if (!manifestBytes) return fail(std::string(kManifestName) + ": cannot read");
  std::string why;
  const auto entries = ReadManifest(*manifestBytes, &why);
  if (!entries) return fail(why);

  Release release;
  std::copy(std::begin(machine.release), std::end(machine.release), release.v);
  // A nonzero size in the table row wins over the update list, which covers releases the list does
  // not know.
  std::uint32_t keyFileSize = machine.keyFileSize;
  // A machine without the suite needs no key file size, since it cannot list program files.
  if (release.Installed() && keyFileSize == 0) {
    const auto known = list.keyFileSizes.find({release.v[0], release.v[1], release.v[2], release.v[3]});
    if (known == list.keyFileSizes.end())
      return fail("the update list has no size of " + list.keyFile + " for release " + release.Name());
    keyFileSize = known->second;
  }

  const fs::path drive = dir / kDriveName;
  // Everything that decides the generated bytes goes into this text, so changing the generator,
  // the manifest, the key file name, the release or the size invalidates the stamp.
  const std::string inputs = "sample machine 1\n" + generator + "\n" + *manifestBytes + "\n" + list.keyFile + " " +
                             release.Name() + " " + std::to_string(keyFileSize) + "\n";
  const fs::path stampPath = dir / kStampName;
  const auto stamp = ReadHostFile(stampPath);
  // The stamp is the listing's hash chained onto the inputs' hash, so a match means the inputs are
  // the same and the drive's files, sizes and times are as last left; the machine is then left
  // untouched.
  if (stamp && *stamp == Hex(Fnv(Listing(drive, *entries), Fnv(inputs))) + "\n") return 0;

  int removed = 0, written = 0;
  // An error here surfaces later as a failed write or time-setting step.
  fs::create_directories(drive, ec);
  RemoveStrays(drive, *entries, &removed);
  for (const ManifestEntry& e : *entries) {
    const fs::path p = drive / e.path;
    if (e.folder) {
      if (fs::is_directory(p, ec)) continue;
      fs::remove(p, ec);
      // create_directories returns false when the folder already exists, so the second check
      // separates that case from a real failure.
      if (!fs::create_directories(p, ec) && !fs::is_directory(p, ec))
        return fail(std::string(kDriveName) + "/" + e.path + ": cannot make the folder");
      continue;
    }
    // MakeContent sees only the last path component; the folders do not affect the bytes.
    const std::string name = e.path.substr(e.path.rfind('/') + 1);
    const auto bytes = MakeContent(name, release, list, keyFileSize, &why);
    if (!bytes) return fail(std::string(kManifestName) + ": line " + std::to_string(e.line) + ": " + e.path + ": " + why);
    // A folder standing where a file belongs is removed first.
    if (fs::is_directory(p, ec)) fs::remove_all(p, ec);
    const auto existing = ReadHostFile(p);
    // Identical files are not rewritten, yet their times are still set below.
    if (!existing || *existing != *bytes) {
      if (!samplegen::WriteHostFile(p, *bytes, &why)) return fail(std::string(kDriveName) + "/" + e.path + ": " + why);
      ++written;
    }
  }
  // Files first, then folders from the deepest: writing a file touches its folder.
  std::vector<const ManifestEntry*> order;
  for (const ManifestEntry& e : *entries) order.push_back(&e);
  // The sort is stable, so entries of the same kind and depth keep manifest order.
  std::stable_sort(order.begin(), order.end(), [](const ManifestEntry* a, const ManifestEntry* b) {
    if (a->folder != b->folder) return !a->folder;
    return std::count(a->path.begin(), a->path.end(), '/') > std::count(b->path.begin(), b->path.end(), '/');
  });
  for (const ManifestEntry* e : order)
    if (!SetHostTime(drive / e->path, e->write)) return fail(std::string(kDriveName) + "/" + e->path + ": cannot set its time");

  // Written only after all times are set, so it hashes the final listing, and the next run matches
  // it if nothing has changed.
  if (!samplegen::WriteHostFile(stampPath, Hex(Fnv(Listing(drive, *entries), Fnv(inputs))) + "\n", &why))
    return fail(std::string(kStampName) + ": " + why);
  if (terminal)
    std::fprintf(stderr, "samplegen: %s: %zu entries, %d written, %d removed\n", label.c_str(), entries->size(),
                 written, removed);
  return 0;
}

}  // namespace

// Exposes the fixed table; its order is the order WriteSampleMachines builds in.
std::span<const SampleMachine> SampleMachines() { return kMachines; }

// Reads the update list once, then refuses to run if any machine folder lacks a table row, and
// builds each row in turn. Any exception from these steps is reported and becomes status 1.
int WriteSampleMachines(const fs::path& machinesDir, const fs::path& updateList) {
  try {
    std::string why;
    const auto list = ReadList(updateList, &why);
    if (!list) {
      std::fprintf(stderr, "samplegen: %s\n", why.c_str());
      return 1;
    }
    // A machine folder the table does not know would never get its files.
    std::error_code ec;
    for (fs::directory_iterator it(machinesDir, ec), end; !ec && it != end; it.increment(ec)) {
      // Only subfolders holding a machine.ini count as machine folders; other entries are ignored.
      if (!it->is_directory(ec) || !fs::exists(it->path() / "machine.ini", ec)) continue;
      const std::string name = it->path().filename().string();
      const bool known = std::any_of(std::begin(kMachines), std::end(kMachines),
                                     [&](const SampleMachine& m) { return name == m.folder; });
      if (!known) {
        std::fprintf(stderr, "samplegen: %s: a machine folder without a row in tools/samplegen/sample_machines.cpp\n",
                     it->path().c_str());
        return 1;
      }
    }
    const std::string generator = GeneratorIdentity();
    // The per-machine summary is printed only when stderr is a terminal, so redirected runs print
    // only errors.
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    for (const SampleMachine& m : kMachines) {
      const int status = MakeMachine(machinesDir / m.folder, m, *list, generator, terminal);
      // The first nonzero status stops the run, and later machines are not built.
      if (status != 0) return status;
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "samplegen: %s: %s\n", machinesDir.c_str(), e.what());
    return 1;
  }
}

}  // namespace samplegen

#include "tools/upkit/package_check.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "package/payload_resources.h"
#include "formats/pe_image.h"
#include "formats/pe_text.h"
#include "formats/szdd.h"
#include "formats/version_info.h"
#include "tools/upkit/cp932.h"
#include "tools/upkit/ini_scan.h"

namespace upkit {

namespace {

namespace pe = formats::pe;
namespace szdd = formats::szdd;

// Counts beyond these are no package anyone ships; walking them would only
// flood the report (and the memory) with findings about a damaged list.
constexpr uint32_t kMostGroups = 1000;
constexpr uint32_t kMostFilesPerGroup = 10000;
constexpr uint32_t kMostReleases = 10000;

constexpr const char* kListName = "UPLIST.INI";
constexpr const char* kHistoryName = "MSG.TXT";

// What "Install Path" puts in front of a group's file names, at most; see
// kLongestBaseFolder.
size_t LongestFolder(std::string_view installPath) {
  if (EqualsAsciiNoCase(installPath, "SharedLib") || EqualsAsciiNoCase(installPath, "QLXCommon") ||
      EqualsAsciiNoCase(installPath, "SYS")) {
    return kLongestBaseFolder;
  }
  if (EqualsAsciiNoCase(installPath, "QLXCommon_TARN9")) return kLongestBaseFolder + std::string_view("\\TARN9\\").size();
  if (EqualsAsciiNoCase(installPath, "driver")) return kLongestBaseFolder + std::string_view("IOSUBSYS\\").size();
  if (EqualsAsciiNoCase(installPath, "VirtualPrismVista")) {
    return kLongestBaseFolder + std::string_view("virtualPRiSM\\Vista\\").size();
  }
  if (installPath.empty()) return kLongestBaseFolder;
  return kLongestBaseFolder + installPath.size() + (installPath.back() == '\\' ? 0 : 1);
}

// The number the updater compares versions by: the digits before the first
// ',' or '.', a point, then every later digit ("10,3,2,0" is 10.32).
double UpdaterVersionNumber(std::string_view text) {
  std::string number = "0";
  bool point = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      number.push_back(c);
    } else if ((c == ',' || c == '.') && !point) {
      number.push_back('.');
      point = true;
    }
  }
  return std::strtod(number.c_str(), nullptr);
}

std::string Quoted(std::string_view cp932) { return "\"" + Cp932ToUtf8(cp932) + "\""; }

// One list entry: file `file` of group `group`.
struct Entry {
  int group = 0;
  int file = 0;
  std::string resource;  // "0603.bin"
  std::string name;      // code page 932, "" when the path gives none
};

std::string EntryLabel(int group, int file) {
  return "group " + std::to_string(group) + " file " + std::to_string(file) + " (" +
         package::PayloadResourceName(group, file) + ")";
}
std::string EntryLabel(const Entry& e) { return EntryLabel(e.group, e.file); }

// Splits "Path12" into ("Path", 12); false for a name without a decimal
// index (or one with a leading zero, which the updater never asks for).
bool SplitNumberedKey(std::string_view key, std::string* stem, uint32_t* index) {
  size_t digits = 0;
  while (digits < key.size() && key[key.size() - 1 - digits] >= '0' && key[key.size() - 1 - digits] <= '9') ++digits;
  if (digits == 0 || digits > 5 || digits == key.size()) return false;
  const std::string_view number = key.substr(key.size() - digits);
  if (number.size() > 1 && number[0] == '0') return false;
  *stem = std::string(key.substr(0, key.size() - digits));
  *index = static_cast<uint32_t>(std::stoul(std::string(number)));
  return true;
}

// Returns the group number of a section named "Group<n>", or -1.
long GroupOfSection(std::string_view section) {
  std::string stem;
  uint32_t index = 0;
  if (!SplitNumberedKey(section, &stem, &index) || !EqualsAsciiNoCase(stem, "Group")) return -1;
  return static_cast<long>(index);
}

// Returns where an issue of the scanner belongs, in the report's terms.
std::string IssueLabel(const IniIssue& issue) {
  const long group = GroupOfSection(issue.section);
  std::string stem;
  uint32_t index = 0;
  const bool numbered = SplitNumberedKey(issue.key, &stem, &index);
  if (group >= 0) {
    if (numbered && (EqualsAsciiNoCase(stem, "Path") || EqualsAsciiNoCase(stem, "PathTimeL") ||
                     EqualsAsciiNoCase(stem, "PathTimeH") || EqualsAsciiNoCase(stem, "RegSvr"))) {
      return EntryLabel(static_cast<int>(group), static_cast<int>(index));
    }
    return "group " + std::to_string(group);
  }
  if (EqualsAsciiNoCase(issue.section, "General") && numbered &&
      (EqualsAsciiNoCase(stem, "Version") || EqualsAsciiNoCase(stem, "Length"))) {
    return "release " + std::to_string(index);
  }
  if (issue.kind == IniIssue::Kind::kBeforeSections) return kListName;
  return "[" + issue.section + "]";
}

// Reads the list's keys, noting a finding for each one that is missing or
// unreadable.
class ListReader {
 public:
  ListReader(const IniDocument& doc, std::vector<std::string>* findings) : doc_(doc), findings_(findings) {}

  // Returns the key's text, or nullopt (with a finding) when it is absent.
  std::optional<std::string> Text(const std::string& label, std::string_view section, std::string_view key) {
    std::optional<std::string> value = doc_.Value(section, key);
    if (!value) Note(label, std::string(key) + " missing");
    return value;
  }

  // Returns the key's number, or nullopt (with a finding) when it is absent
  // or no decimal number.
  std::optional<uint32_t> Number(const std::string& label, std::string_view section, std::string_view key) {
    std::optional<std::string> value = Text(label, section, key);
    if (!value) return std::nullopt;
    std::optional<uint32_t> number = ParseListNumber(*value);
    if (!number) Note(label, std::string(key) + "=" + Cp932ToUtf8(*value) + " is no decimal number");
    return number;
  }

  void Note(const std::string& label, const std::string& what) { findings_->push_back(label + ": " + what); }

 private:
  const IniDocument& doc_;
  std::vector<std::string>* findings_;
};

// Returns the "ProductVersion" text of a PE image the way the updater reads
// it (first translation of the version resource), or a reason in *why.
std::optional<std::string> ProductVersionOf(std::span<const uint8_t> image, std::string* why) {
  pe::PeError peError = pe::PeError::kNone;
  std::optional<pe::PeImage> parsed = pe::PeImage::Parse(image, &peError);
  if (!parsed) {
    *why = std::string("is no PE image (") + pe::PeErrorText(peError) + ")";
    return std::nullopt;
  }
  const pe::ResourceEntry* version = nullptr;
  for (const pe::ResourceEntry& r : parsed->resources()) {
    if (r.type.isId() && r.type.id() == pe::kRtVersion) {
      version = &r;
      break;
    }
  }
  if (!version) {
    *why = "has no version resource";
    return std::nullopt;
  }
  pe::VersionError versionError = pe::VersionError::kNone;
  std::optional<pe::VersionInfo> info = pe::VersionInfo::Parse(version->data, &versionError);
  if (!info) {
    *why = std::string("has a damaged version resource (") + pe::VersionErrorText(versionError) + ")";
    return std::nullopt;
  }
  const std::vector<pe::Translation> translations = info->translations();
  if (translations.empty()) {
    *why = "has no \\VarFileInfo\\Translation in its version resource";
    return std::nullopt;
  }
  std::optional<std::u16string> text = info->StringValue(translations.front(), u"ProductVersion");
  if (!text) {
    *why = "has no ProductVersion string for its first translation";
    return std::nullopt;
  }
  return pe::Utf16ToUtf8(*text);
}

// Returns what is wrong with a payload the strict decoder refused, as the
// predicate of "payload ...".
std::string DescribeRejection(const szdd::DecodeResult& r) {
  char buffer[128];
  switch (r.status) {
    case szdd::Status::kTooShort: return "is too short for an SZDD header";
    case szdd::Status::kBadMagic: return "is not SZDD (bad magic)";
    case szdd::Status::kUnknownMode:
      std::snprintf(buffer, sizeof buffer, "has the unknown SZDD compression mode 0x%02X", r.header.mode);
      return buffer;
    case szdd::Status::kEndsInsideToken: return "ends inside a token";
    case szdd::Status::kEndsEarly:
      std::snprintf(buffer, sizeof buffer, "ends after %llu of the %lu bytes its header states",
                    static_cast<unsigned long long>(r.produced), static_cast<unsigned long>(r.header.expanded_size));
      return buffer;
    case szdd::Status::kLongerThanHeader:
      std::snprintf(buffer, sizeof buffer, "continues past the %lu bytes its header states",
                    static_cast<unsigned long>(r.header.expanded_size));
      return buffer;
    default: return std::string("cannot be expanded: ") + szdd::Describe(r.status);
  }
}

// The outcome of expanding one payload.
struct Payload {
  bool present = false;
  bool valid = false;
  std::vector<uint8_t> expanded;  // kept only for key files
  uint64_t size = 0;
};

}  // namespace

void PackageContents::Add(std::string name, std::span<const uint8_t> bytes) {
  items_.push_back({std::move(name), bytes});
}

std::optional<std::span<const uint8_t>> PackageContents::Find(std::string_view name) const {
  for (const Item& item : items_)
    if (EqualsAsciiNoCase(item.name, name)) return item.bytes;
  return std::nullopt;
}

std::vector<std::string> PackageContents::Names() const {
  std::vector<std::string> names;
  for (const Item& item : items_) names.push_back(item.name);
  return names;
}

std::optional<uint32_t> ParseListNumber(std::string_view text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<uint32_t>(value);
}

std::optional<std::array<uint32_t, 4>> ParseVersionFields(std::string_view text) {
  std::array<uint32_t, 4> fields{};
  size_t field = 0;
  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  };
  for (;;) {
    skipBlanks();
    size_t digits = 0;
    uint32_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 6) {
      value = value * 10 + static_cast<uint32_t>(text[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0 || value > 0xFFFF) return std::nullopt;
    fields[field++] = value;
    skipBlanks();
    if (field == 4) break;
    if (i >= text.size() || (text[i] != ',' && text[i] != '.')) return std::nullopt;
    ++i;
  }
  if (i != text.size()) return std::nullopt;
  return fields;
}

std::string CheckReport::Summary() const {
  std::string s = std::to_string(groups) + " groups, " + std::to_string(files) + " files, " +
                  std::to_string(releases) + " releases";
  if (!keyFile.empty()) {
    s += "; key file " + Cp932ToUtf8(keyFile);
    if (!keyVersion.empty()) s += " " + Cp932ToUtf8(keyVersion) + " of " + std::to_string(keyLength) + " bytes";
  }
  s += "; " + std::to_string(files) + " payloads expand to " + std::to_string(expandedBytes) + " bytes";
  return s;
}

CheckReport CheckPackage(const PackageContents& contents) {
  CheckReport report;
  std::vector<std::string>& findings = report.findings;

  // Resource names twice over: Windows would keep only one of them.
  {
    std::map<std::string, int> seen;
    for (const std::string& name : contents.Names()) {
      std::string upper;
      for (char c : name) upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c);
      if (++seen[upper] == 2) findings.push_back(name + ": resource name given twice");
    }
  }

  const std::optional<std::span<const uint8_t>> history = contents.Find(kHistoryName);
  if (!history || history->empty()) {
    findings.push_back(std::string(kHistoryName) + ": change history " + (history ? "empty" : "missing"));
  }

  const std::optional<std::span<const uint8_t>> listBytes = contents.Find(kListName);
  if (!listBytes || listBytes->empty()) {
    findings.push_back(std::string(kListName) + ": update list " + (listBytes ? "empty" : "missing"));
    return report;
  }
  const std::string listText(listBytes->begin(), listBytes->end());
  const IniDocument doc = ScanIni(listText);
  for (const IniIssue& issue : doc.issues) {
    findings.push_back(IssueLabel(issue) + ": line " + std::to_string(issue.line) + ": " + issue.text);
  }
  ListReader list(doc, &findings);

  // [General]
  const std::string general = "[General]";
  if (!doc.Find("General")) findings.push_back(general + ": section missing");
  uint32_t groupCount = 0;
  if (std::optional<uint32_t> n = list.Number(general, "General", "Group")) {
    if (*n == 0 || *n > 0x7FFFFFFFu) {
      list.Note(general, "Group=" + std::to_string(*n) + " leaves the list unusable (it must be positive)");
    } else if (*n > kMostGroups) {
      list.Note(general, "Group=" + std::to_string(*n) + " is beyond any package (at most " +
                             std::to_string(kMostGroups) + " are checked)");
    } else {
      groupCount = *n;
    }
  }
  const std::string keyFile = doc.Value("General", "KeyFile").value_or("");
  report.keyFile = keyFile;
  uint32_t releaseCount = 0;
  if (std::optional<std::string> versions = doc.Value("General", "Versions")) {
    std::optional<uint32_t> n = ParseListNumber(*versions);
    if (!n) {
      list.Note(general, "Versions=" + Cp932ToUtf8(*versions) + " is no decimal number");
    } else if (*n > kMostReleases) {
      list.Note(general, "Versions=" + std::to_string(*n) + " is beyond any package");
    } else {
      releaseCount = *n;
    }
  }
  report.releases = static_cast<int>(releaseCount);

  // Releases, oldest first.
  double previous = -1.0;
  std::string previousText;
  std::optional<uint32_t> lastLength;
  std::optional<std::string> lastVersion;
  for (uint32_t i = 0; i < releaseCount; ++i) {
    const std::string label = "release " + std::to_string(i);
    const std::string index = std::to_string(i);
    std::optional<std::string> version = list.Text(label, "General", "Version" + index);
    std::optional<uint32_t> length = list.Number(label, "General", "Length" + index);
    if (version) {
      if (!ParseVersionFields(*version)) {
        list.Note(label, "Version" + index + "=" + Cp932ToUtf8(*version) + " is not four numbers like 10,3,2,0");
      } else {
        const double number = UpdaterVersionNumber(*version);
        if (number < previous) {
          char buffer[160];
          std::snprintf(buffer, sizeof buffer, "Version%u=%s reads as %g, below the release before it (%s, %g)",
                        i, version->c_str(), number, previousText.c_str(), previous);
          list.Note(label, buffer);
        }
        previous = number;
        previousText = *version;
      }
    }
    if (i + 1 == releaseCount) {
      lastVersion = version;
      lastLength = length;
    }
  }
  if (lastVersion) report.keyVersion = *lastVersion;
  if (lastLength) report.keyLength = *lastLength;

  // Groups and their entries.
  std::vector<Entry> entries;
  for (uint32_t g = 0; g < groupCount; ++g) {
    const std::string section = "Group" + std::to_string(g);
    const std::string label = "group " + std::to_string(g);
    if (!doc.Find(section)) {
      list.Note(label, "section [" + section + "] missing");
      continue;
    }
    list.Text(label, section, "Name");
    const std::string installPath = doc.Value(section, "Install Path").value_or("");
    std::optional<uint32_t> files = list.Number(label, section, "Files");
    if (std::optional<std::string> keyNo = doc.Value(section, "KeyNo")) {
      std::optional<uint32_t> n = ParseListNumber(*keyNo);
      if (!n) {
        list.Note(label, "KeyNo=" + Cp932ToUtf8(*keyNo) + " is no decimal number");
      } else if (*n != 999 && doc.Value(section, "KeyVersion").value_or("").empty()) {
        list.Note(label, "KeyNo=" + std::to_string(*n) + " with an empty KeyVersion: the group is never installed");
      }
    }
    if (!files) continue;
    if (*files > kMostFilesPerGroup) {
      list.Note(label, "Files=" + std::to_string(*files) + " is beyond any package");
      continue;
    }
    std::map<std::string, uint32_t> names;  // upper-cased name -> first file
    for (uint32_t j = 0; j < *files; ++j) {
      Entry e;
      e.group = static_cast<int>(g);
      e.file = static_cast<int>(j);
      e.resource = package::PayloadResourceName(e.group, e.file);
      const std::string entryLabel = EntryLabel(e);
      const std::string index = std::to_string(j);
      std::optional<std::string> path = list.Text(entryLabel, section, "Path" + index);
      list.Number(entryLabel, section, "PathTimeL" + index);
      list.Number(entryLabel, section, "PathTimeH" + index);
      if (std::optional<std::string> regSvr = doc.Value(section, "RegSvr" + index)) {
        if (!ParseListNumber(*regSvr)) list.Note(entryLabel, "RegSvr" + index + "=" + Cp932ToUtf8(*regSvr) + " is no decimal number");
      }
      if (path) {
        e.name = Cp932FileName(*path);
        if (e.name.empty()) {
          list.Note(entryLabel, "Path" + index + "=" + Quoted(*path) + " gives no file name");
        } else if (!IsWindowsFileName(e.name)) {
          list.Note(entryLabel, "Path" + index + "=" + Quoted(*path) + " ends in a name Windows does not allow");
        } else {
          const size_t longest = LongestFolder(installPath) + e.name.size();
          if (longest > kLongestTargetPath) {
            list.Note(entryLabel, "target path may reach " + std::to_string(longest) + " characters (at most " +
                                      std::to_string(kLongestTargetPath) + " fit, with install folders of up to " +
                                      std::to_string(kLongestBaseFolder) + ")");
          }
          std::string upper;
          for (char c : e.name) upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c);
          auto [it, fresh] = names.emplace(upper, j);
          if (!fresh) {
            list.Note(entryLabel, "file name " + Cp932ToUtf8(e.name) + " is also file " + std::to_string(it->second) +
                                      " of the group");
          }
        }
      }
      entries.push_back(std::move(e));
    }
  }
  // Sections the updater never reads.
  for (const IniSection& s : doc.sections) {
    if (s.line == 0) continue;
    const long g = GroupOfSection(s.name);
    if (g >= 0 && static_cast<uint32_t>(g) >= groupCount && groupCount > 0) {
      findings.push_back("[" + s.name + "]: beyond Group=" + std::to_string(groupCount) + ", never read");
    }
  }
  report.groups = static_cast<int>(groupCount);
  report.files = static_cast<int>(entries.size());

  // Payloads: one per entry, each sound SZDD.
  std::set<std::string> expected;
  std::vector<Payload> payloads(entries.size());
  for (size_t k = 0; k < entries.size(); ++k) {
    const Entry& e = entries[k];
    std::string upper;
    for (char c : e.resource) upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c);
    expected.insert(upper);
    std::optional<std::span<const uint8_t>> bytes = contents.Find(e.resource);
    Payload& p = payloads[k];
    if (!bytes) {
      findings.push_back(EntryLabel(e) + ": no payload resource");
      continue;
    }
    p.present = true;
    const bool isKey = !keyFile.empty() && EqualsAsciiNoCase(e.name, keyFile);
    uint64_t produced = 0;
    szdd::StreamDecoder decoder(szdd::Policy::kStrict, [&](std::span<const uint8_t> out) {
      produced += out.size();
      if (isKey) p.expanded.insert(p.expanded.end(), out.begin(), out.end());
      return true;
    });
    decoder.Feed(*bytes);
    const szdd::DecodeResult r = decoder.Finish();
    if (!r.accepted) {
      findings.push_back(EntryLabel(e) + ": payload " + DescribeRejection(r));
      p.expanded.clear();
      continue;
    }
    p.valid = true;
    p.size = produced;
    report.expandedBytes += produced;
  }
  for (const std::string& name : contents.Names()) {
    std::string upper;
    for (char c : name) upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c);
    const bool payloadName = upper.size() >= 8 && upper.ends_with(".BIN") &&
                             upper.find_first_not_of("0123456789") == upper.size() - 4;
    if (!payloadName || expected.count(upper)) continue;
    std::string label = name;
    if (upper.size() == 8) label = EntryLabel(std::stoi(upper.substr(0, 2)), std::stoi(upper.substr(2, 2)));
    findings.push_back(label + ": payload resource without a list entry");
  }

  // The key file: the newest release's size and version.
  if (!keyFile.empty()) {
    bool found = false;
    for (size_t k = 0; k < entries.size(); ++k) {
      const Entry& e = entries[k];
      if (!EqualsAsciiNoCase(e.name, keyFile)) continue;
      found = true;
      const Payload& p = payloads[k];
      if (!p.valid || releaseCount == 0) continue;
      const std::string label = EntryLabel(e);
      const std::string last = std::to_string(releaseCount - 1);
      if (lastLength && p.size != *lastLength) {
        list.Note(label, "key file " + Cp932ToUtf8(keyFile) + " expands to " + std::to_string(p.size) +
                             " bytes, but Length" + last + "=" + std::to_string(*lastLength));
      }
      if (lastVersion) {
        std::string why;
        std::optional<std::string> product = ProductVersionOf(p.expanded, &why);
        if (!product) {
          list.Note(label, "key file " + Cp932ToUtf8(keyFile) + " " + why);
        } else {
          std::optional<std::array<uint32_t, 4>> want = ParseVersionFields(*lastVersion);
          std::optional<std::array<uint32_t, 4>> have = ParseVersionFields(*product);
          if (want && (!have || *have != *want)) {
            list.Note(label, "key file " + Cp932ToUtf8(keyFile) + " has ProductVersion \"" + *product +
                                 "\", but Version" + last + "=" + Cp932ToUtf8(*lastVersion));
          }
        }
      }
    }
    if (!found && groupCount > 0) {
      findings.push_back(general + ": KeyFile=" + Cp932ToUtf8(keyFile) + " is no file of any group");
    }
    if (found && releaseCount == 0) {
      findings.push_back(general + ": no releases (Versions missing or 0): a group holding the key file " +
                         Cp932ToUtf8(keyFile) + " is never installed");
    }
  }
  return report;
}

}  // namespace upkit

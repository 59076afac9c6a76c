/*
 * Checks a package given as named byte spans the way the updater would read it, and gathers each
 * problem as one line of text in a CheckReport. CheckPackage reads UPLIST.INI twice: once with the
 * INI scanner for what a profile reader would hide, and once through a simulated profile document
 * that package::ReadUpdateList turns into a list model, using folders as long as allowed. It then
 * walks [General], the releases in order, each group's entries, every payload through a strict
 * SZDD decoder, payload resources no entry names, and the key file's size and ProductVersion
 * against the newest release. ListReader and DocumentKeys read the same ProfileDocument, and
 * ListReader appends its findings to the report as it reads.
 */
#include "tools/upkit/package_check.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "formats/name_fold.h"
#include "package/path_text.h"
#include "package/payload_resources.h"
#include "package/profile_reader.h"
#include "package/target_path.h"
#include "package/update_list.h"
#include "package/version_number.h"
#include "formats/pe_image.h"
#include "formats/pe_text.h"
#include "formats/szdd.h"
#include "formats/version_info.h"
#include "platform/sim/profile_file.h"
#include "tools/upkit/cp932.h"
#include "tools/upkit/ini_scan.h"

namespace upkit {

namespace {

namespace pe = formats::pe;
namespace szdd = formats::szdd;

constexpr const char* kListName = "UPLIST.INI";
constexpr const char* kHistoryName = "MSG.TXT";

// The folders verify assumes on the user's machine: each as long as it may
// be (kLongestBaseFolder bytes with its final "\"), so that a target path that
// fits these fits any machine the updater is meant for.
const package::TargetFolders& LongestFolders() {
  // Built once by the lambda. Each folder is "C:\" (3 bytes), then kLongestBaseFolder - 4 'x's,
  // then a final "\" (1 byte), which adds up to exactly kLongestBaseFolder bytes.
  static const package::TargetFolders folders = [] {
    package::TargetFolders f;
    const std::string longest = "C:\\" + std::string(kLongestBaseFolder - 4, 'x') + "\\";
    f.installFolder = longest;
    f.systemFolder = longest;
    f.commonFolder = longest;
    f.commonGenerationFolder = longest + package::kGenerationSubfolder;
    f.sharedLibFolder = longest;
    f.ntPlatform = false;  // "IOSUBSYS\\" is the longer driver folder
    return f;
  }();
  return folders;
}

// The list's keys as the updater's profile reader answers them.
class DocumentKeys : public package::ListKeys {
 public:
  explicit DocumentKeys(const platform::sim::ProfileDocument& doc) : doc_(doc) {}
  // The document's integer answer is narrowed to int for the ListKeys interface.
  int GetInt(const char* section, const char* key, int defaultValue) const override {
    return static_cast<int>(doc_.GetInt(section, key, defaultValue));
  }
  int GetString(const char* section, const char* key, char* out, int size) const override {
    // The reading is handed to package::ReadProfileText, which is given a callback that fills its
    // buffer from the document with an empty default.
    return package::ReadProfileText(out, size, [&](char* buffer, uint32_t n) {
      return doc_.GetString(section, key, "", buffer, n);
    });
  }

 private:
  const platform::sim::ProfileDocument& doc_;
};

// Returns the "Install Path" text of a section as written.
std::string RawInstallPath(const platform::sim::ProfileDocument& doc, const std::string& section) {
  // The zero-filled buffer is kInstallPathWidth bytes, so the text returned is limited to what
  // fits that width.
  char buffer[package::kInstallPathWidth] = {};
  doc.GetString(section.c_str(), "Install Path", "", buffer, sizeof buffer);
  return buffer;
}

// Converts list text from code page 932 to UTF-8 and wraps it in double quotes for a message.
std::string Quoted(std::string_view cp932) { return "\"" + Cp932ToUtf8(cp932) + "\""; }

// One list entry: file `file` of group `group`.
struct Entry {
  int group = 0;
  int file = 0;
  std::string resource;  // "0603.bin"
  std::string name;      // code page 932, "" when the path gives none
  bool isKey = false;    // named like the list's "KeyFile"
};

std::string EntryLabel(int group, int file) {
  return "group " + std::to_string(group) + " file " + std::to_string(file) + " (" +
         package::PayloadResourceName(group, file) + ")";
}
std::string EntryLabel(const Entry& e) { return EntryLabel(e.group, e.file); }

// Splits "Path12" into ("Path", 12); false for a name without a decimal
// index (or one with a leading zero, which the updater never asks for).
bool SplitNumberedKey(std::string_view key, std::string* stem, uint32_t* index) {
  // Counts the decimal digits at the end of the key.
  size_t digits = 0;
  while (digits < key.size() && key[key.size() - 1 - digits] >= '0' && key[key.size() - 1 - digits] <= '9') ++digits;
  // Rejects a key with no digits, with more than five (so stoul stays far below the uint32 range,
  // at most 99999), or with nothing but digits. "Path12" passes; "Path" and "123" do not.
  if (digits == 0 || digits > 5 || digits == key.size()) return false;
  const std::string_view number = key.substr(key.size() - digits);
  // "Path012" is refused here, while "Path0" passes because a single "0" is allowed.
  if (number.size() > 1 && number[0] == '0') return false;
  *stem = std::string(key.substr(0, key.size() - digits));
  *index = static_cast<uint32_t>(std::stoul(std::string(number)));
  return true;
}

// Returns the group number of a section named "Group<n>", or -1.
long GroupOfSection(std::string_view section) {
  std::string stem;
  uint32_t index = 0;
  // "Group3" gives 3 (the stem is compared ignoring case); "Groups" and "Group" give -1.
  if (!SplitNumberedKey(section, &stem, &index) || !EqualsAsciiNoCase(stem, "Group")) return -1;
  return static_cast<long>(index);
}

// Returns where an issue of the scanner belongs, in the report's terms.
std::string IssueLabel(const IniIssue& issue) {
  // For example, an issue on key "PathTimeL4" in [Group2] becomes the label of group 2 file 4; any
  // other key in that section becomes "group 2"; "Version1" in [General] becomes "release 1".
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
  // An issue before the first section header has no section to name, so the list itself is named.
  if (issue.kind == IniIssue::Kind::kBeforeSections) return kListName;
  return "[" + issue.section + "]";
}

// Reads the list's keys as the updater's profile reader sees them, noting a
// finding for each one that is missing or unreadable.
class ListReader {
 public:
  ListReader(const platform::sim::ProfileDocument& doc, std::vector<std::string>* findings)
      : doc_(doc), findings_(findings) {}

  // Returns the key's value, or nullopt when the updater would find none.
  std::optional<std::string> Raw(std::string_view section, std::string_view key) const {
    const std::string s(section), k(key);
    // Checked first so that a key that is absent (nullopt) stays distinct from a key with an empty
    // value ("").
    if (!doc_.HasValue(s.c_str(), k.c_str())) return std::nullopt;
    std::string buffer(kLongestValue, '\0');
    const uint32_t n = doc_.GetString(s.c_str(), k.c_str(), "", buffer.data(), static_cast<uint32_t>(buffer.size()));
    // The count is clipped to one byte less than the buffer, and the text is then cut at its first
    // zero byte, so no value is longer than kLongestValue - 1 bytes.
    buffer.resize(std::min<size_t>(n, buffer.size() - 1));
    return buffer.substr(0, buffer.find('\0'));
  }

  // Returns the key's text, or nullopt (with a finding) when it is absent.
  std::optional<std::string> Text(const std::string& label, std::string_view section, std::string_view key) {
    std::optional<std::string> value = Raw(section, key);
    if (!value) Note(label, std::string(key) + " missing");
    return value;
  }

  // Returns the key's number, or nullopt (with a finding) when it is absent
  // or no decimal number.
  std::optional<uint32_t> Number(const std::string& label, std::string_view section, std::string_view key) {
    std::optional<std::string> value = Text(label, section, key);
    if (!value) return std::nullopt;
    // Only plain decimal digits pass ParseListNumber; a sign, a blank or an empty value gives a
    // finding.
    std::optional<uint32_t> number = ParseListNumber(*value);
    if (!number) Note(label, std::string(key) + "=" + Cp932ToUtf8(*value) + " is no decimal number");
    return number;
  }

  void Note(const std::string& label, const std::string& what) { findings_->push_back(label + ": " + what); }

 private:
  // Values longer than this are shown cut; no key of a list comes near it.
  static constexpr size_t kLongestValue = 4096;
  const platform::sim::ProfileDocument& doc_;
  std::vector<std::string>* findings_;
};

// Returns the "ProductVersion" text of a PE image the way the updater reads
// it (first translation of the version resource), or a reason in *why.
std::optional<std::string> ProductVersionOf(std::span<const uint8_t> image, std::string* why) {
  pe::PeError peError = pe::PeError::kNone;
  // Each failure below sets *why as a predicate that can follow the file's name in a message.
  std::optional<pe::PeImage> parsed = pe::PeImage::Parse(image, &peError);
  if (!parsed) {
    *why = std::string("is no PE image (") + pe::PeErrorText(peError) + ")";
    return std::nullopt;
  }
  const pe::ResourceEntry* version = nullptr;
  // The first resource whose type is the numeric RT_VERSION id is used; any later version
  // resources are ignored.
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
  // Only the first translation is asked for ProductVersion, even when the resource lists several.
  std::optional<std::u16string> text = info->StringValue(translations.front(), u"ProductVersion");
  if (!text) {
    *why = "has no ProductVersion string for its first translation";
    return std::nullopt;
  }
  // The UTF-16 string value is converted to UTF-8 for comparing and for messages.
  return pe::Utf16ToUtf8(*text);
}

// Returns what is wrong with a payload the strict decoder refused, as the
// predicate of "payload ...".
std::string DescribeRejection(const szdd::DecodeResult& r) {
  // The snprintf cases format into this buffer, and returning it copies the text into the
  // std::string result.
  char buffer[128];
  switch (r.status) {
    case szdd::Status::kTooShort: return "is too short for an SZDD header";
    case szdd::Status::kBadMagic: return "is not SZDD (bad magic)";
    case szdd::Status::kUnknownMode:
      std::snprintf(buffer, sizeof buffer, "has the unknown SZDD compression mode 0x%02X", r.header.mode);
      return buffer;
    case szdd::Status::kEndsInsideToken: return "ends inside a token";
    case szdd::Status::kEndsEarly:
      // Both numbers are cast to match the printf conversions, whatever their declared types are.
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
  // present means a resource of that name was found; valid means the strict decoder accepted it;
  // size is the count of expanded bytes.
  bool present = false;
  bool valid = false;
  std::vector<uint8_t> expanded;  // kept only for key files
  uint64_t size = 0;
};

}  // namespace

void PackageContents::Add(std::string name, std::span<const uint8_t> bytes) {
  // Only a span is stored, so the caller's bytes must outlive this PackageContents; the same name
  // may be added more than once.
  items_.push_back({std::move(name), bytes});
}

std::optional<std::span<const uint8_t>> PackageContents::Find(std::string_view name) const {
  // A linear search that ignores ASCII letter case, so the first item whose name matches is
  // returned.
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
  // 4294967295 has ten digits, so more than ten can never fit; with at most ten, the uint64_t sum
  // cannot overflow. "4294967296" is refused by the range check below, and so are "", "+1" and "
  // 1".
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
  // Reads exactly four fields of 0 to 65535, separated by ',' or '.', with blanks or tabs allowed
  // around each one: "10, 3.2,0" gives {10,3,2,0}; "1,2,3" and "1,2,3,4,5" give nullopt.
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
    // At most six digits are read per field, so value stays at or below 999999 and cannot
    // overflow. A seventh digit is left in place and fails the separator or end check.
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
  // Trailing text after the fourth field, other than blanks, makes the whole text invalid.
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
  // Every counted file is reported as one payload, whether or not its payload expanded.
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
      // Names are compared after FoldName, and a duplicate is reported only on its second
      // occurrence, so a third copy adds no further finding.
      if (++seen[formats::FoldName(name)] == 2) findings.push_back(name + ": resource name given twice");
    }
  }

  const std::optional<std::span<const uint8_t>> history = contents.Find(kHistoryName);
  // A missing or empty history is only a finding; the list checks still run.
  if (!history || history->empty()) {
    findings.push_back(std::string(kHistoryName) + ": change history " + (history ? "empty" : "missing"));
  }

  const std::optional<std::span<const uint8_t>> listBytes = contents.Find(kListName);
  if (!listBytes || listBytes->empty()) {
    findings.push_back(std::string(kListName) + ": update list " + (listBytes ? "empty" : "missing"));
    // Without the list nothing else can be checked, so the report carries only the findings made
    // so far.
    return report;
  }
  const std::string listText(listBytes->begin(), listBytes->end());
  // What a profile reader would hide: duplicates, lines without '='.
  const IniDocument lines = ScanIni(listText);
  for (const IniIssue& issue : lines.issues) {
    findings.push_back(IssueLabel(issue) + ": line " + std::to_string(issue.line) + ": " + issue.text);
  }
  // What the updater reads: the list model over the profile functions' answers.
  const platform::sim::ProfileDocument doc(listText);
  ListReader list(doc, &findings);
  const DocumentKeys keys(doc);
  package::UpdateList model;
  package::ListLimitNotes limits;
  // ReadUpdateList fills the model and the limit notes, using the longest folders; its return
  // value is tested below when deciding whether any group has files.
  const int entryCount = package::ReadUpdateList(keys, LongestFolders(), &model, &limits);

  // [General]
  const std::string general = "[General]";
  if (!doc.HasSection("General")) findings.push_back(general + ": section missing");
  if (std::optional<uint32_t> n = list.Number(general, "General", "Group")) {
    // A count above 0x7FFFFFFF would not be positive as a 32-bit int, so it gets the same finding
    // as zero.
    if (*n == 0 || *n > 0x7FFFFFFFu) {
      list.Note(general, "Group=" + std::to_string(*n) + " leaves the list unusable (it must be positive)");
    } else if (limits.groupsRefused) {
      list.Note(general, "Group=" + std::to_string(*n) + " is beyond any package (the updater reads at most " +
                             std::to_string(package::kMostGroups) + ")");
    }
  }
  const std::string& keyFile = model.keyFile;
  report.keyFile = keyFile;
  // Versions is read with Raw, so an absent key makes no finding here; only a value that is
  // present is judged.
  if (std::optional<std::string> versions = list.Raw("General", "Versions")) {
    if (!ParseListNumber(*versions)) {
      list.Note(general, "Versions=" + Cp932ToUtf8(*versions) + " is no decimal number");
    } else if (limits.releasesRefused) {
      list.Note(general, "Versions=" + *versions + " is beyond any package (the updater reads at most " +
                             std::to_string(package::kMostReleases) + ")");
    }
  }
  report.releases = model.releaseCount;

  // Releases, oldest first.
  double previous = -1.0;
  std::string previousText;
  for (int i = 0; i < model.releaseCount; ++i) {
    const std::string label = "release " + std::to_string(i);
    const std::string index = std::to_string(i);
    std::optional<std::string> version = list.Text(label, "General", "Version" + index);
    // Length is read only so that a missing or non-numeric value produces a finding; the number
    // itself is not kept.
    list.Number(label, "General", "Length" + index);
    if (!version) continue;
    // Only versions with four well-formed fields go on to the ordering check, so
    // ParseVersionNumber never sees malformed text here.
    if (!ParseVersionFields(*version)) {
      list.Note(label, "Version" + index + "=" + Cp932ToUtf8(*version) + " is not four numbers like 10,3,2,0");
      continue;
    }
    const double number = package::ParseVersionNumber(version->c_str());
    // Only a strictly lower number is flagged; two equal versions one after the other pass.
    if (number < previous) {
      char buffer[160];
      std::snprintf(buffer, sizeof buffer, "Version%d=%s reads as %g, below the release before it (%s, %g)", i,
                    version->c_str(), number, previousText.c_str(), previous);
      list.Note(label, buffer);
    }
    previous = number;
    previousText = *version;
  }
  // The newest release, read from the model, supplies the key file's expected version and length
  // both for the report and for the key file checks below.
  const package::ReleaseEntry* last = model.releases.empty() ? nullptr : &model.releases.back();
  if (last) {
    report.keyVersion = last->version;
    report.keyLength = static_cast<uint32_t>(last->keyFileSize);
  }

  // Groups and their entries.
  std::vector<Entry> entries;
  for (int g = 0; g < model.groupCount; ++g) {
    const package::FileGroup& group = model.groups[static_cast<size_t>(g)];
    const std::string section = package::GroupSectionName(g);
    const std::string label = "group " + std::to_string(g);
    // A group without a section gets one finding, and its entries are skipped.
    if (!doc.HasSection(section.c_str())) {
      list.Note(label, "section [" + section + "] missing");
      continue;
    }
    list.Text(label, section, "Name");
    std::optional<uint32_t> files = list.Number(label, section, "Files");
    if (std::optional<std::string> keyNo = list.Raw(section, "KeyNo")) {
      if (!ParseListNumber(*keyNo)) {
        list.Note(label, "KeyNo=" + Cp932ToUtf8(*keyNo) + " is no decimal number");
      } else if (group.keyNo != package::kKeyFileByName && group.keyVersion.empty()) {
        list.Note(label, "KeyNo=" + std::to_string(group.keyNo) + " with an empty KeyVersion: the group is never installed");
      }
    }
    // A group that ReadUpdateList loaded without files would otherwise be checked as having none,
    // so it is reported and skipped.
    if (std::find(limits.groupsWithoutFiles.begin(), limits.groupsWithoutFiles.end(), g) !=
        limits.groupsWithoutFiles.end()) {
      list.Note(label, "Files=" + std::to_string(files.value_or(0)) + " takes the list past " +
                           std::to_string(package::kMostFileEntries) +
                           " entries, which is beyond any package: the updater loads the group without files");
      continue;
    }
    // Each file name is folded before it is stored, so two names that differ only in the way
    // FoldName folds them count as the same name.
    std::map<std::string, int> names;  // folded name -> first file
    for (int j = 0; j < group.fileCount; ++j) {
      const package::PackageFile& file = group.files[static_cast<size_t>(j)];
      Entry e;
      e.group = g;
      e.file = j;
      e.resource = package::PayloadResourceName(e.group, e.file);
      const std::string entryLabel = EntryLabel(e);
      const std::string index = std::to_string(j);
      std::optional<std::string> path = list.Text(entryLabel, section, "Path" + index);
      // The two time halves are checked only for being present and numeric.
      list.Number(entryLabel, section, "PathTimeL" + index);
      list.Number(entryLabel, section, "PathTimeH" + index);
      if (std::optional<std::string> regSvr = list.Raw(section, "RegSvr" + index)) {
        if (!ParseListNumber(*regSvr)) list.Note(entryLabel, "RegSvr" + index + "=" + Cp932ToUtf8(*regSvr) + " is no decimal number");
      }
      e.name = std::string(package::FileNameOfPath(path.value_or("")));
      // Whether an entry is the key file depends on the model's target path compared against
      // KeyFile, not on the Path text.
      e.isKey = package::IsKeyFileName(file.targetPath, keyFile);
      if (path) {
        if (e.name.empty()) {
          list.Note(entryLabel, "Path" + index + "=" + Quoted(*path) + " gives no file name");
        } else if (!IsWindowsFileName(e.name)) {
          list.Note(entryLabel, "Path" + index + "=" + Quoted(*path) + " ends in a name Windows does not allow");
        } else {
          // An empty target path in the model gets a finding, with the length recomputed by
          // ComposeTargetPath over the longest folders and the section's install path as written.
          if (file.targetPath.empty()) {
            const size_t longest = package::ComposeTargetPath(*path, group.installPath,
                                                              package::ClassifyInstallPath(RawInstallPath(doc, section)),
                                                              LongestFolders())
                                       .size();
            list.Note(entryLabel, "target path may reach " + std::to_string(longest) + " characters (at most " +
                                      std::to_string(package::kLongestTargetPath) + " fit, with install folders of up to " +
                                      std::to_string(kLongestBaseFolder) + ")");
          }
          // emplace leaves the first entry in place, so it->second is the earlier file that has
          // the same folded name.
          auto [it, fresh] = names.emplace(formats::FoldName(e.name), j);
          if (!fresh) {
            list.Note(entryLabel, "file name " + Cp932ToUtf8(e.name) + " is also file " + std::to_string(it->second) +
                                      " of the group");
          }
        }
      }
      // An entry is kept even when its Path is missing or bad, so its payload is still looked up
      // and decoded.
      entries.push_back(std::move(e));
    }
  }
  // Reported only when the model has groups yet neither ReadUpdateList nor this loop found a
  // single file.
  if (model.groupCount > 0 && entryCount == 0 && entries.empty()) {
    findings.push_back(general + ": no group has files: the updater refuses the list");
  }
  // Sections the updater never reads.
  for (const IniSection& s : lines.sections) {
    if (s.line == 0) continue;
    const long g = GroupOfSection(s.name);
    // Only [Group<n>] sections with n at or beyond the group count are reported, and only when the
    // model has at least one group.
    if (g >= 0 && g >= model.groupCount && model.groupCount > 0) {
      findings.push_back("[" + s.name + "]: beyond Group=" + std::to_string(model.groupCount) + ", never read");
    }
  }
  report.groups = model.groupCount;
  report.files = static_cast<int>(entries.size());

  // Payloads: one per entry, each sound SZDD.
  std::set<std::string> expected;
  // payloads[k] belongs to entries[k], and the key file checks below rely on that.
  std::vector<Payload> payloads(entries.size());
  for (size_t k = 0; k < entries.size(); ++k) {
    const Entry& e = entries[k];
    expected.insert(formats::FoldName(e.resource));
    std::optional<std::span<const uint8_t>> bytes = contents.Find(e.resource);
    Payload& p = payloads[k];
    if (!bytes) {
      findings.push_back(EntryLabel(e) + ": no payload resource");
      continue;
    }
    p.present = true;
    uint64_t produced = 0;
    // The callback counts every byte but keeps only the bytes of key files, so other payloads are
    // never held in memory once expanded.
    szdd::StreamDecoder decoder(szdd::Policy::kStrict, [&](std::span<const uint8_t> out) {
      produced += out.size();
      if (e.isKey) p.expanded.insert(p.expanded.end(), out.begin(), out.end());
      return true;
    });
    decoder.Feed(*bytes);
    const szdd::DecodeResult r = decoder.Finish();
    if (!r.accepted) {
      findings.push_back(EntryLabel(e) + ": payload " + DescribeRejection(r));
      // A rejected key file keeps no partial output, so no version check can read half-expanded
      // bytes.
      p.expanded.clear();
      continue;
    }
    p.valid = true;
    p.size = produced;
    report.expandedBytes += produced;
  }
  for (const std::string& name : contents.Names()) {
    const std::string upper = formats::FoldName(name);
    // A payload name is at least four digits followed by ".BIN": "0603.BIN" matches, while
    // "A603.BIN" and "063.BIN" do not.
    const bool payloadName = upper.size() >= 8 && upper.ends_with(".BIN") &&
                             upper.find_first_not_of("0123456789") == upper.size() - 4;
    if (!payloadName || expected.count(upper)) continue;
    std::string label = name;
    // An eight-character name splits into a two-digit group and file, so "0712.BIN" becomes group
    // 7 file 12; longer names are reported as they are.
    if (upper.size() == 8) label = EntryLabel(std::stoi(upper.substr(0, 2)), std::stoi(upper.substr(2, 2)));
    findings.push_back(label + ": payload resource without a list entry");
  }

  // The key file: the newest release's size and version.
  if (!keyFile.empty()) {
    bool found = false;
    for (size_t k = 0; k < entries.size(); ++k) {
      const Entry& e = entries[k];
      if (!e.isKey) continue;
      found = true;
      const Payload& p = payloads[k];
      // Without a valid payload or any release there is nothing to compare, and the entry only
      // counts as found.
      if (!p.valid || !last) continue;
      const std::string label = EntryLabel(e);
      const std::string lastIndex = std::to_string(model.releaseCount - 1);
      // Length is compared only when the key exists; both sides are taken as 32-bit values.
      if (list.Raw("General", "Length" + lastIndex) && p.size != static_cast<uint32_t>(last->keyFileSize)) {
        list.Note(label, "key file " + Cp932ToUtf8(keyFile) + " expands to " + std::to_string(p.size) +
                             " bytes, but Length" + lastIndex + "=" + std::to_string(static_cast<uint32_t>(last->keyFileSize)));
      }
      if (list.Raw("General", "Version" + lastIndex)) {
        std::string why;
        std::optional<std::string> product = ProductVersionOf(p.expanded, &why);
        if (!product) {
          list.Note(label, "key file " + Cp932ToUtf8(keyFile) + " " + why);
        } else {
          std::optional<std::array<uint32_t, 4>> want = ParseVersionFields(last->version);
          std::optional<std::array<uint32_t, 4>> have = ParseVersionFields(*product);
          // A ProductVersion that does not parse as four fields is reported as a mismatch, but
          // only when the list's Version itself parses.
          if (want && (!have || *have != *want)) {
            list.Note(label, "key file " + Cp932ToUtf8(keyFile) + " has ProductVersion \"" + *product +
                                 "\", but Version" + lastIndex + "=" + Cp932ToUtf8(last->version));
          }
        }
      }
    }
    // Not reported for a list without groups, since that case has its own findings.
    if (!found && model.groupCount > 0) {
      findings.push_back(general + ": KeyFile=" + Cp932ToUtf8(keyFile) + " is no file of any group");
    }
    // A group holding the key file with no release recorded gets a finding naming the key file.
    if (found && model.releaseCount == 0) {
      findings.push_back(general + ": no releases (Versions missing or 0): a group holding the key file " +
                         Cp932ToUtf8(keyFile) + " is never installed");
    }
  }
  return report;
}

}  // namespace upkit

/*
 * Loads a host folder as a simulated drive and writes a drive back out as a folder plus a
 * manifest. ReadDriveFolder has FolderReader walk the folder into DriveEntry records with default
 * attributes and times. ApplyManifest then overrides those from manifest lines, matched to entries
 * by folded path. WriteDriveFolder first plans a host path for every node of the drive, then
 * creates folders and files, emits one manifest line per node, sets folder times last and writes
 * the manifest. Names must convert between UTF-8 and code page 932 exactly in both directions, so
 * reading back finds the same names.
 */
#include "platform/sim/drive_folder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <system_error>

#include "formats/cp932.h"
#include "formats/file_name.h"
#include "formats/name_fold.h"
#include "platform/sim/file_time_text.h"
#include "formats/text_file.h"

namespace platform::sim {

namespace fs = std::filesystem;
using formats::DecodeTextFile;
using formats::SplitLines;
using formats::TextLine;
using formats::TrimProfileBlanks;

namespace {

// Attributes for entries that no manifest line describes.
constexpr Dword kDefaultFileAttributes = kAttrArchive;
constexpr Dword kDefaultFolderAttributes = kAttrDirectory;

// Sets the host's last-write time of p; times the host clock cannot hold
// (before 1678 or after 2262) are left alone, since the manifest keeps them.
void SetHostWriteTime(const fs::path& p, FileTime t) {
  // FILETIME ticks are 100 ns, so a distance from the Unix epoch above this would overflow int64
  // nanoseconds once multiplied by 100.
  constexpr std::uint64_t kLimit = INT64_MAX / 100;  // ticks that nanoseconds can hold
  const std::uint64_t v = t.Value();
  // Works with the absolute distance so times before 1970 do not underflow the unsigned value.
  const std::uint64_t distance = v >= kUnixEpochFileTime ? v - kUnixEpochFileTime : kUnixEpochFileTime - v;
  if (distance > kLimit) return;
  const auto ticks = v >= kUnixEpochFileTime ? static_cast<std::int64_t>(distance) : -static_cast<std::int64_t>(distance);
  const std::chrono::sys_time<std::chrono::nanoseconds> sys{std::chrono::nanoseconds(ticks * 100)};
  std::error_code ec;
  // Errors are discarded: the manifest still records the time.
  fs::last_write_time(p, std::chrono::file_clock::from_sys(sys), ec);
}

// Lists a drive folder into entries with the default attributes and times.
class FolderReader {
 public:
  FolderReader(std::string_view label, FileTime defaultTime, std::string* error)
      : label_(label), defaultTime_(defaultTime), error_(error) {}

  // Adds the content of dir (hostRel and ansiRel from the drive folder) to
  // entries, parents first; false with the error set for a refused entry.
  bool Walk(const fs::path& dir, const std::string& hostRel, const std::string& ansiRel) {
    std::error_code ec;
    std::vector<fs::path> children;
    // Stops at the first listing error; children are collected so they can be sorted.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) children.push_back(it->path());
    if (ec) return Fail(hostRel, "cannot be listed: " + ec.message());
    // Sorting by name makes the entry order independent of the host's listing order.
    std::sort(children.begin(), children.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    // Per folder: two host names that fold to the same name, such as "a.txt" and "A.TXT", would be
    // one file on Windows and are refused.
    std::map<std::string, std::string> siblings;  // folded name -> host name
    for (const fs::path& child : children) {
      const std::string hostName = child.filename().string();
      const std::string childRel = hostRel.empty() ? hostName : hostRel + "/" + hostName;
      bool exact = false;
      // exact is false when some character of the host name has no exact code page 932 form.
      const std::string name = formats::Utf8ToCp932(hostName, &exact);
      if (!exact) return Fail(childRel, "the name has no exact code page 932 form");
      if (std::string problem = formats::WindowsNameProblem(name); !problem.empty())
        return Fail(childRel, "Windows cannot use this name: " + problem);
      auto [it, added] = siblings.emplace(formats::FoldName(name), hostName);
      if (!added) return Fail(childRel, "the same name as " + it->second + " when case is ignored");

      // symlink_status does not follow links, so a link is caught below instead of being read as
      // its target.
      const fs::file_status status = fs::symlink_status(child, ec);
      if (ec) return Fail(childRel, "cannot be read: " + ec.message());
      DriveEntry entry;
      entry.path = ansiRel.empty() ? name : ansiRel + "\\" + name;
      entry.hostPath = childRel;
      if (fs::is_symlink(status)) return Fail(childRel, "is a symbolic link; a machine folder holds only files and folders");
      if (fs::is_directory(status)) {
        entry.directory = true;
        entry.attributes = kDefaultFolderAttributes;
      } else if (fs::is_regular_file(status)) {
        entry.attributes = kDefaultFileAttributes;
      } else {
        return Fail(childRel, "is neither a file nor a folder");
      }
      entry.creation = entry.lastAccess = entry.lastWrite = defaultTime_;
      entries.push_back(entry);
      // Recursing right after pushing the folder keeps every parent ahead of its children.
      if (entry.directory && !Walk(child, childRel, entry.path)) return false;
    }
    return true;
  }

  std::vector<DriveEntry> entries;

 private:
  bool Fail(const std::string& hostRel, const std::string& what) {
    // Message is "label/hostRel: what"; the drive folder itself omits the slash.
    if (error_) *error_ = std::string(label_) + (hostRel.empty() ? "" : "/" + hostRel) + ": " + what;
    return false;
  }

  std::string_view label_;
  FileTime defaultTime_;
  std::string* error_;
};

// Splits a manifest line into its four fields and the path (the rest).
bool SplitManifestLine(std::string_view line, std::string_view fields[4], std::string_view* path) {
  // Fields are separated by spaces or tabs. The path takes the rest of the line, so it may hold
  // blanks inside: "20 - - - a\b c.txt" gives the path "a\b c.txt".
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t i = 0;
  for (int f = 0; f < 4; ++f) {
    while (i < line.size() && blank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !blank(line[i])) ++i;
    // A line that ends before the fourth field fails.
    if (i == start) return false;
    fields[f] = line.substr(start, i - start);
  }
  while (i < line.size() && blank(line[i])) ++i;
  *path = line.substr(i);
  while (!path->empty() && blank(path->back())) path->remove_suffix(1);
  return !path->empty();
}

// Parses up to eight hex digits, "0x" optional.
bool ParseAttributes(std::string_view text, Dword* out) {
  // "0x" is stripped only when digits follow it; "0x" alone stays and fails on 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  // At most eight digits, so value cannot overflow a Dword.
  if (text.empty() || text.size() > 8) return false;
  Dword value = 0;
  for (char c : text) {
    Dword digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<Dword>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<Dword>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<Dword>(c - 'A' + 10);
    } else {
      return false;
    }
    value = value * 16 + digit;
  }
  *out = value;
  return true;
}

// Returns the folded form of a manifest path ("a/b" and "A\\b\\" alike), or
// nothing when it is not code page 932 text.
std::optional<std::string> ManifestKey(std::string_view utf8Path) {
  std::string path(utf8Path);
  // '/' is ASCII, so it is never a byte inside a multibyte UTF-8 sequence.
  std::replace(path.begin(), path.end(), '/', '\\');  // never inside a UTF-8 character
  bool exact = false;
  const std::string ansi = formats::Utf8ToCp932(path, &exact);
  if (!exact) return std::nullopt;
  std::string joined;
  // Split at single-byte backslashes only: the second byte of a double-byte
  // character may be 0x5C.
  std::string part;
  for (std::size_t i = 0; i < ansi.size();) {
    const std::size_t n = formats::Cp932CharLength(ansi, i);
    if (n == 1 && ansi[i] == '\\') {
      // Empty parts are dropped, so doubled, leading or trailing separators vanish: "a\\\\b\\"
      // becomes "a\\b".
      if (!part.empty()) joined += (joined.empty() ? "" : "\\") + part;
      part.clear();
    } else {
      part.append(ansi, i, n);
    }
    i += n;
  }
  if (!part.empty()) joined += (joined.empty() ? "" : "\\") + part;
  // Folded the same way as the keys in byKey, so case differences still match.
  return formats::FoldName(joined);
}

// Applies the manifest's lines to the entries they name; false with *error
// ("<label>: line N: ...") for a line it refuses.
bool ApplyManifest(std::string_view bytes, std::string_view label, FileTime defaultTime,
                   std::vector<DriveEntry>& entries, std::string* error) {
  auto fail = [&](int line, const std::string& what) {
    if (error) *error = std::string(label) + ": line " + std::to_string(line) + ": " + what;
    return false;
  };
  std::string decodeError;
  auto text = DecodeTextFile(bytes, &decodeError);
  if (!text) {
    // A decoding failure carries the label but no line number.
    if (error) *error = std::string(label) + ": " + decodeError;
    return false;
  }
  std::map<std::string, std::size_t> byKey;
  // Maps each entry's folded drive-relative path to its index in entries.
  for (std::size_t i = 0; i < entries.size(); ++i) byKey.emplace(formats::FoldName(entries[i].path), i);
  // Lets a second line naming the same entry be refused, quoting the first line.
  std::map<std::size_t, int> seen;  // entry -> line that described it
  for (const TextLine& raw : SplitLines(*text)) {
    const std::string_view line = TrimProfileBlanks(raw.text);
    // Blank lines and lines starting with '#' or ';' are comments.
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    std::string_view fields[4];
    std::string_view path;
    if (!SplitManifestLine(line, fields, &path))
      return fail(raw.number, "expected ATTRIBUTES CREATION ACCESS WRITE PATH");
    Dword attributes = 0;
    if (!ParseAttributes(fields[0], &attributes))
      return fail(raw.number, "'" + std::string(fields[0]) + "' is not a hexadecimal attribute value");
    std::optional<FileTime> times[3];
    static const char* const kNames[3] = {"creation", "access", "write"};
    for (int t = 0; t < 3; ++t) {
      // "-" leaves that time unset, so it takes the default below.
      if (fields[t + 1] == "-") continue;
      times[t] = ParseFileTimeText(fields[t + 1]);
      if (!times[t])
        return fail(raw.number, std::string(kNames[t]) + " time '" + std::string(fields[t + 1]) +
                                    "' is neither a FILETIME number, an ISO time nor '-'");
    }
    const auto key = ManifestKey(path);
    if (!key) return fail(raw.number, "'" + std::string(path) + "' is not code page 932 text");
    const auto found = byKey.find(*key);
    if (found == byKey.end())
      return fail(raw.number, "no file or folder '" + std::string(path) + "' in " +
                                  std::string(label.substr(0, label.rfind('.'))));
    const auto [previous, added] = seen.emplace(found->second, raw.number);
    if (!added)
      return fail(raw.number, "'" + std::string(path) + "' again (first at line " + std::to_string(previous->second) + ")");
    DriveEntry& entry = entries[found->second];
    // The directory attribute bit must agree with whether the entry is a folder or a file.
    if (entry.directory && !(attributes & kAttrDirectory))
      return fail(raw.number, "'" + std::string(path) + "' is a folder: its attributes must include 0x10");
    if (!entry.directory && (attributes & kAttrDirectory))
      return fail(raw.number, "'" + std::string(path) + "' is a file: its attributes must not include 0x10");
    entry.attributes = attributes;
    // Write time falls back to defaultTime; creation and access fall back to the write time, so "-
    // - T" sets all three to T.
    entry.lastWrite = times[2] ? *times[2] : defaultTime;
    entry.creation = times[0] ? *times[0] : entry.lastWrite;
    entry.lastAccess = times[1] ? *times[1] : entry.lastWrite;
  }
  return true;
}

// Returns the last level of an absolute normalised path. Only a root ("C:\\")
// ends in a separator; another parent may end in a 0x5C second byte.
std::string LeafOf(const std::string& path) {
  const std::string parent = FileSystem::ParentOf(path);
  // The parent of "C:\a" is the root "C:\", size 3, so nothing more is skipped. For "C:\a\b" the
  // parent "C:\a" has size 4 and one more byte skips the separator, giving "b".
  return path.substr(parent.size() + (parent.size() == 3 ? 0 : 1));
}

}  // namespace

std::optional<std::vector<DriveEntry>> ReadDriveFolder(const fs::path& folder, std::string_view label,
                                                       const std::string* manifestBytes,
                                                       std::string_view manifestLabel, FileTime defaultTime,
                                                       std::string* error) {
  FolderReader reader(label, defaultTime, error);
  std::error_code ec;
  // A missing folder yields a drive with no entries rather than an error; an error from exists
  // also counts as missing.
  if (fs::exists(folder, ec) && !reader.Walk(folder, "", "")) return std::nullopt;
  // The manifest applies only when bytes are given, and only after the whole walk, because its
  // lines may name any entry.
  if (manifestBytes && !ApplyManifest(*manifestBytes, manifestLabel, defaultTime, reader.entries, error)) return std::nullopt;
  return std::move(reader.entries);
}

bool WriteDriveFolder(const FileSystem& files, char letter, const fs::path& folder, const fs::path& manifest,
                      std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = what;
    return false;
  };
  struct Planned {
    const FsNode* node;
    fs::path host;
    std::string manifestPath;  // UTF-8, "\" between levels
  };
  // Plan every host path before anything is written.
  const std::string rootKey = FileSystem::KeyOf(std::string(1, letter) + ":\\");
  // Maps each placed folder's key to its host path and manifest path; the drive's root maps to
  // folder and "".
  std::map<std::string, std::pair<fs::path, std::string>> placed = {{rootKey, {folder, ""}}};
  std::vector<Planned> plan;
  for (const auto& [key, node] : files.Nodes()) {
    // Skips the root itself and the nodes of other drives.
    if (key == rootKey || key.compare(0, rootKey.size(), rootKey) != 0) continue;
    const std::string leaf = LeafOf(node.path);
    const std::string shown = formats::Cp932ToUtf8(node.path);
    if (std::string problem = formats::WindowsNameProblem(leaf); !problem.empty())
      return fail(shown + ": cannot be kept in a machine folder: " + problem);
    const std::string utf8 = formats::Cp932ToUtf8(leaf);
    bool exact = false;
    // The leaf must survive code page 932 to UTF-8 and back unchanged, or the host name would read
    // back as a different name.
    if (formats::Utf8ToCp932(utf8, &exact) != leaf || !exact)
      return fail(shown + ": the name is not valid code page 932 text, so no host name stands for it");
    const auto parent = placed.find(FileSystem::KeyOf(FileSystem::ParentOf(node.path)));
    // A node can only be placed after its folder; a node whose parent key is not yet in placed
    // fails here.
    if (parent == placed.end()) return fail(shown + ": its folder is missing from the machine");
    const fs::path host = parent->second.first / utf8;
    const std::string manifestPath = parent->second.second.empty() ? utf8 : parent->second.second + "\\" + utf8;
    // SplitManifestLine skips blanks before the path, so a leading space would be lost. Deeper
    // paths start with their folder's name, so only the root level is affected.
    if (manifestPath[0] == ' ') return fail(shown + ": a name at the root that starts with a space cannot be kept");
    // Only folders are recorded as parents for later nodes.
    if (node.directory) placed[key] = {host, manifestPath};
    plan.push_back({&node, host, manifestPath});
  }

  std::string text =
      "# ATTRIBUTES CREATION ACCESS WRITE PATH: one line per file or folder of " + folder.filename().string() +
      "/\n# attributes in hex; times as FILETIMEs (100 ns since 1601-01-01 UTC); path from the drive's root\n";
  std::error_code ec;
  for (const Planned& p : plan) {
    if (p.node->directory) {
      fs::create_directory(p.host, ec);
      if (ec) return fail(p.host.string() + ": " + ec.message());
    } else {
      std::ofstream out(p.host, std::ios::binary | std::ios::trunc);
      const std::vector<std::uint8_t>& data = *p.node->data;
      out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
      // Closing before testing out catches a failed flush as well as a failed write.
      out.close();
      if (!out) return fail(p.host.string() + ": cannot be written");
      // The host keeps only the write time; creation and access times live only in the manifest.
      SetHostWriteTime(p.host, p.node->lastWrite);
    }
    char fields[80];
    // At most 8 hex digits, three FILETIMEs of at most 20 decimal digits each, four spaces and a
    // terminator: 73 bytes, inside 80.
    std::snprintf(fields, sizeof fields, "%08X %llu %llu %llu ", p.node->attributes,
                  static_cast<unsigned long long>(p.node->creation.Value()),
                  static_cast<unsigned long long>(p.node->lastAccess.Value()),
                  static_cast<unsigned long long>(p.node->lastWrite.Value()));
    text += fields + p.manifestPath + "\n";
  }
  // Folders last and deepest first: writing into a folder changes its time.
  for (auto it = plan.rbegin(); it != plan.rend(); ++it)
    if (it->node->directory) SetHostWriteTime(it->host, it->node->lastWrite);

  // The manifest is written only after every file and folder has been written.
  std::ofstream out(manifest, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) return fail(manifest.string() + ": cannot be written");
  return true;
}

}  // namespace platform::sim

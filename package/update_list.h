// The update list in memory: the one model of an update list in the
// project. The updater loads its embedded "uplist.ini" into it through the
// system's profile functions; upkit verify and upkit pack read a package's
// list into the same model through the same answers, so what a package tool
// accepts is what the updater will see.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "package/target_path.h"
#include "platform/types.h"

namespace package {

// Widths of the list's texts as the updater reads them: a text is cut to
// width - 1 characters.
inline constexpr int kVersionWidth = 255;
inline constexpr int kKeyFileWidth = 259;
inline constexpr int kGroupTextWidth = 255;   // "Name", "KeyVersion", "OS"
inline constexpr int kInstallPathWidth = 260;
inline constexpr int kBuildPathWidth = 260;

// The "KeyNo" that makes the list's "KeyFile" the group's key file.
inline constexpr std::int32_t kKeyFileByName = 999;

// Counts beyond these are no list anyone ships; a list that declares more
// would make a reader walk (and the updater allocate) without end. More
// releases than kMostReleases load as none; more groups than kMostGroups
// make the list unusable; a group whose files would take the list's entries
// past kMostFileEntries loads without files. Each is a finding of upkit verify.
inline constexpr std::int32_t kMostReleases = 1000;
inline constexpr std::int32_t kMostGroups = 1000;
inline constexpr std::int32_t kMostFileEntries = 10000;

// One "Version%d"/"Length%d" pair.
struct ReleaseEntry {
  std::string version;            // at most 254 characters
  std::int32_t keyFileSize = 0;   // the key file's size in that release
};

// One file entry of a group.
struct PackageFile {
  std::string targetPath;     // the full path on this machine; empty: nothing is written
  platform::FileTime fileTime;  // "PathTimeL%d" and "PathTimeH%d"
  std::int32_t regSvr = 0;    // "RegSvr%d": a self-registering component
};

// One "Group%d" section.
struct FileGroup {
  std::int32_t fileCount = 0;       // number of items in files
  std::vector<PackageFile> files;   // in index order
  std::int32_t keyNo = 0;           // "KeyNo"
  std::string keyVersion;           // "KeyVersion"
  std::string name;                 // "Name"
  std::string os;                   // "OS"
  std::string installPath;          // "Install Path"; for a system-folder group the folder itself
  std::int32_t exist = 0;           // "Exist"
  std::int32_t redirectionOff = 0;  // 1: the group's files lie in the 64-bit system folder
};

// The update list: releases, key file and groups.
struct UpdateList {
  std::int32_t releaseCount = 0;
  std::vector<ReleaseEntry> releases;
  std::string keyFile;  // "KeyFile"
  std::int32_t groupCount = 0;
  std::vector<FileGroup> groups;
};

// Key-by-key read access to a list in profile syntax, with the answers of the
// system's profile functions (GetPrivateProfileIntA / StringA): a missing key
// gives the default (0, an empty text), names match without regard to case,
// values come without the blanks around them, a text is cut to size - 1
// characters, a number is read into 32 bits.
class ListKeys {
 public:
  virtual ~ListKeys() = default;
  // Returns key of section as a 32-bit number, or defaultValue.
  virtual int GetInt(const char* section, const char* key, int defaultValue) const = 0;
  // Copies key of section into out (size bytes, terminated) and returns the
  // number of characters copied; an absent key gives an empty text and 0.
  virtual int GetString(const char* section, const char* key, char* out, int size) const = 0;
};

// What a read refused because of the limits above.
struct ListLimitNotes {
  bool releasesRefused = false;     // "Versions" above kMostReleases: no releases
  bool groupsRefused = false;       // "Group" above kMostGroups: the list is unusable
  std::vector<int> groupsWithoutFiles;  // groups whose files passed kMostFileEntries
};

// Reads the list that keys answers for into *list (which is cleared first),
// resolving every entry's target path with folders. Returns the number of
// file entries of all groups that got their files; 0 when "Group" is absent,
// not positive or above kMostGroups (the releases read stay loaded). Reads
// in the order the updater does: "Versions", "KeyFile", the releases,
// "Group", then per group "Name", "KeyNo", "KeyVersion", "OS", "Exist",
// "Install Path", "Files" and per entry "Path%d", "PathTimeL%d",
// "PathTimeH%d", "RegSvr%d". notes, when given, says what the limits refused.
int ReadUpdateList(const ListKeys& keys, const TargetFolders& folders, UpdateList* list,
                   ListLimitNotes* notes = nullptr);

// Empties list: no releases, no key file, no groups.
void ClearUpdateList(UpdateList* list);

// Returns the section name of group g: "Group%d".
std::string GroupSectionName(int group);

// true when the file name of targetPath (the text after its last "\") is
// keyFile, without regard to case; false when either is empty.
bool IsKeyFileName(std::string_view targetPath, std::string_view keyFile);

}  // namespace package

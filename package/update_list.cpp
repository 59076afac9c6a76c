/*
 * Loads an update list from a ListKeys reader into an UpdateList: first the releases and key file
 * from "General", then each "Group%d" section with its file entries. Each entry's target path is
 * resolved through BuildTargetPath with the caller's folders. Text and Number wrap the reader, so
 * every text stops at its width and at its first zero, and a missing key gives 0. ReadGroup
 * classifies a group's "Install Path" before it may replace that text with a resolved folder.
 * Counts above the limits are recorded in ListLimitNotes and not loaded.
 */
#include "package/update_list.h"

#include <string>

#include "formats/name_fold.h"
#include "package/path_text.h"

namespace package {

namespace {

std::string Text(const ListKeys& keys, const char* section, const std::string& key, int width) {
  std::string buffer(static_cast<std::size_t>(width), '\0');
  const int n = keys.GetString(section, key.c_str(), buffer.data(), width);
  // A count outside 1..width-1 leaves an empty text. For example, with width 255 a reader
  // answering 255 (no room for the terminator) yields "".
  buffer.resize(n > 0 && n < width ? static_cast<std::size_t>(n) : 0);
  // The text ends at its first zero, whatever count the reader gave.
  return buffer.substr(0, buffer.find('\0'));
}

std::int32_t Number(const ListKeys& keys, const char* section, const std::string& key) {
  return keys.GetInt(section, key.c_str(), 0);
}

// Reads a group's own keys; returns the kind of its "Install Path".
InstallPathKind ReadGroup(const ListKeys& keys, const TargetFolders& folders, int g, FileGroup* group) {
  const std::string section = GroupSectionName(g);
  const char* s = section.c_str();
  group->name = Text(keys, s, "Name", kGroupTextWidth);
  group->keyNo = Number(keys, s, "KeyNo");
  group->keyVersion = Text(keys, s, "KeyVersion", kGroupTextWidth);
  group->os = Text(keys, s, "OS", kGroupTextWidth);
  group->exist = Number(keys, s, "Exist");
  group->installPath = Text(keys, s, "Install Path", kInstallPathWidth);
  // The kind comes from the raw text. For a system-folder group the text is then replaced by the
  // folder, so the entries built from installPath later see the folder, not the keyword.
  const InstallPathKind kind = ClassifyInstallPath(group->installPath);
  if (kind == InstallPathKind::SystemFolder) {
    group->installPath = SystemInstallFolder(group->installPath, folders);
    group->redirectionOff = folders.sixtyFourBit ? 1 : 0;
  }
  return kind;
}

}  // namespace

std::string GroupSectionName(int group) { return "Group" + std::to_string(group); }

bool IsKeyFileName(std::string_view targetPath, std::string_view keyFile) {
  const std::string_view name = FileNameOfPath(targetPath);
  return !name.empty() && !keyFile.empty() && formats::SameName(name, keyFile);
}

void ClearUpdateList(UpdateList* list) {
  list->releases.clear();
  list->releaseCount = 0;
  list->keyFile.clear();
  list->groups.clear();
  list->groupCount = 0;
}

int ReadUpdateList(const ListKeys& keys, const TargetFolders& folders, UpdateList* list, ListLimitNotes* notes) {
  ListLimitNotes ignored;
  // With no notes given, the findings go to a local that is dropped, so later steps can write
  // through notes without checking.
  if (!notes) notes = &ignored;
  *notes = ListLimitNotes{};
  ClearUpdateList(list);

  const std::int32_t releases = Number(keys, "General", "Versions");
  list->keyFile = Text(keys, "General", "KeyFile", kKeyFileWidth);
  // Too many releases load none, yet reading goes on with the groups. "KeyFile" is read before the
  // releases to keep the updater's order of keys.
  if (releases > kMostReleases) {
    notes->releasesRefused = true;
  } else if (releases > 0) {
    list->releases.resize(static_cast<std::size_t>(releases));
    list->releaseCount = releases;
    for (std::int32_t i = 0; i < releases; ++i) {
      const std::string index = std::to_string(i);
      ReleaseEntry& r = list->releases[static_cast<std::size_t>(i)];
      r.version = Text(keys, "General", "Version" + index, kVersionWidth);
      r.keyFileSize = Number(keys, "General", "Length" + index);
    }
  }

  const std::int32_t groups = Number(keys, "General", "Group");
  if (groups <= 0) return 0;
  if (groups > kMostGroups) {
    notes->groupsRefused = true;
    return 0;
  }
  list->groups.resize(static_cast<std::size_t>(groups));
  list->groupCount = groups;

  int total = 0;
  for (int g = 0; g < groups; ++g) {
    FileGroup& group = list->groups[static_cast<std::size_t>(g)];
    const InstallPathKind kind = ReadGroup(keys, folders, g, &group);
    const std::string section = GroupSectionName(g);
    const std::int32_t files = Number(keys, section.c_str(), "Files");
    if (files <= 0) continue;
    // Subtracting avoids overflow. With total 9990, a group declaring 11 files is skipped while
    // one declaring 10 loads. A later, smaller group can still fit, and a skipped group keeps its
    // own keys with fileCount 0.
    if (files > kMostFileEntries - total) {
      notes->groupsWithoutFiles.push_back(g);
      continue;
    }
    group.files.resize(static_cast<std::size_t>(files));
    group.fileCount = files;
    total += files;
    for (std::int32_t j = 0; j < files; ++j) {
      const std::string index = std::to_string(j);
      PackageFile& file = group.files[static_cast<std::size_t>(j)];
      const std::string buildPath = Text(keys, section.c_str(), "Path" + index, kBuildPathWidth);
      file.targetPath = BuildTargetPath(buildPath, group.installPath, kind, folders);
      // The halves are read as signed 32-bit numbers and cast, so a negative value keeps its bit
      // pattern as the unsigned half.
      file.fileTime.low = static_cast<platform::Dword>(Number(keys, section.c_str(), "PathTimeL" + index));
      file.fileTime.high = static_cast<platform::Dword>(Number(keys, section.c_str(), "PathTimeH" + index));
      file.regSvr = Number(keys, section.c_str(), "RegSvr" + index);
    }
  }
  return total;
}

}  // namespace package

// Which groups of the list apply to this machine: EvaluateGroup and the
// key-file tests it rests on.
#include <optional>
#include <string>

#include "formats/name_fold.h"
#include "install/companion_library.h"
#include "install/driver_file_state.h"
#include "install/file_utils.h"
#include "install/update_engine.h"
#include "install/wow64_api.h"
#include "package/path_text.h"
#include "package/version_number.h"
#include "platform/ui.h"
#include "resources/resource.h"

namespace install {

namespace {

using formats::SameName;
using package::ParseVersionNumber;

// The filter editions DetectFilterEdition tells apart.
constexpr int kFullEdition = 1;
constexpr int kLeanEdition = 2;

bool Is64(PlatformClass c) { return Is64BitSystem(c); }

// The name and OS rules of a group (step 3 of the evaluation): true when the
// group may apply here. *needsRedirectionOff is set for the 64-bit driver.
bool PassesSystemRules(const FileGroup& group, int keyIndex, PlatformClass platformClass,
                       bool* needsRedirectionOff) {
  // Name rules are tested before os rules, so a "driver x64" group follows its name rule whatever
  // its os says.
  const std::string& name = group.name;
  const std::string& os = group.os;
  if (SameName(name, "SoundEffectDX") || SameName(name, "SoundEffectLEAN")) {
    // Uses the group's stated key number before any lookup by name; an index outside
    // 0..fileCount-1 rejects the group.
    if (keyIndex < 0 || keyIndex >= group.fileCount) return false;
    const int edition = DetectFilterEdition(group.files[static_cast<std::size_t>(keyIndex)].targetPath.c_str());
    return edition == (SameName(name, "SoundEffectDX") ? kFullEdition : kLeanEdition);
  }
  // The three driver groups depend only on the platform: non-NT systems, 32-bit NT 5/6, or any
  // 64-bit class.
  if (SameName(name, "driver 9X")) return !IsNtPlatform();
  if (SameName(name, "driver 2000/XP"))
    return platformClass == PlatformClass::Nt5x86 || platformClass == PlatformClass::Nt6x86;
  if (SameName(name, "driver x64")) {
    if (!Is64(platformClass)) return false;
    *needsRedirectionOff = true;
    return true;
  }
  // The current TNCtrl 64-bit groups never apply here. Their _Old variants apply unless the driver
  // is Present, so Absent or Unknown lets them through.
  if (SameName(os, "XP64")) {
    if (!Is64(platformClass)) return false;
    if (SameName(name, "TNCtrl_64") || SameName(name, "TNCtrl_Shar_64")) return false;
    if (SameName(name, "TNCtrl_64_Old") || SameName(name, "TNCtrl_Shar_64_Old"))
      return GetDriverFileState(platformClass) != DriverFileState::Present;
    return true;
  }
  if (SameName(os, "X64")) return Is64(platformClass);
  if (SameName(os, "X86")) return !Is64(platformClass);
  // A group with neither a known name nor a known os applies everywhere.
  return true;
}

}  // namespace

// Returns the first file of the group that IsKeyFile accepts, bounded by both fileCount and
// files.size(); -1 for a bad group or no match.
int UpdateEngine::FindKeyFileInGroup(int group) const {
  if (group < 0 || group >= groupCount || static_cast<std::size_t>(group) >= groups.size()) return -1;
  const FileGroup& g = groups[static_cast<std::size_t>(group)];
  for (int j = 0; j < g.fileCount && static_cast<std::size_t>(j) < g.files.size(); ++j) {
    if (IsKeyFile(&g.files[static_cast<std::size_t>(j)])) return j;
  }
  return -1;
}

bool UpdateEngine::IsKeyFile(const PackageFile* entry) const {
  if (!entry || keyFile.empty()) return false;
  // Only the last path component is compared with keyFile, without regard to case.
  const std::string_view name = package::FileNameOfPath(entry->targetPath);
  return !name.empty() && SameName(name, keyFile);
}

bool UpdateEngine::IsLanternGroup(int group) const {
  if (group < 0 || group >= groupCount || static_cast<std::size_t>(group) >= groups.size()) return false;
  const FileGroup& g = groups[static_cast<std::size_t>(group)];
  return g.fileCount > 0 && SameName(g.name, "Lantern");
}

// Returns true when there is nothing to check: a bad index, a file that is not the key file, or no
// releases. Otherwise the installed file must exist, give a version, and match some release in
// both size and version.
bool UpdateEngine::VerifyKeyFileBuild(int group, int file) const {
  if (group < 0 || group >= groupCount || static_cast<std::size_t>(group) >= groups.size()) return true;
  const FileGroup& g = groups[static_cast<std::size_t>(group)];
  if (file < 0 || file >= g.fileCount || static_cast<std::size_t>(file) >= g.files.size()) return true;
  const PackageFile& entry = g.files[static_cast<std::size_t>(file)];
  if (!IsKeyFile(&entry) || releaseCount <= 0 || releases.empty()) return true;
  const char* path = entry.targetPath.c_str();
  if (!FileExists(path)) return false;
  // This is the low 32 bits of the size, and 0 when the file cannot be opened.
  const std::uint32_t size = GetFileSize32(path);
  std::string version;
  if (!services.readProductVersion || !services.readProductVersion(path, &version)) return false;
  const double installed = ParseVersionNumber(version.c_str());
  for (const ReleaseEntry& r : releases) {
    if (static_cast<std::uint32_t>(r.keyFileSize) == size && ParseVersionNumber(r.version.c_str()) == installed)
      return true;
  }
  return false;
}

GroupVerdict UpdateEngine::EvaluateGroup(int group, bool interactive, bool* needsRedirectionOff) {
  if (needsRedirectionOff) *needsRedirectionOff = false;
  if (group < 0 || group >= groupCount || static_cast<std::size_t>(group) >= groups.size())
    return GroupVerdict::NotForThisSystem;
  const FileGroup& g = groups[static_cast<std::size_t>(group)];
  // This is the group's own target version; for a key file found by name it is replaced by the
  // last release's version.
  double target = ParseVersionNumber(g.keyVersion.c_str());
  int keyIndex = g.keyNo;
  bool keyFoundByName = false;

  bool redirectionOff = false;
  if (!PassesSystemRules(g, keyIndex, GetPlatformClass(), &redirectionOff)) return GroupVerdict::NotForThisSystem;
  if (needsRedirectionOff) *needsRedirectionOff = redirectionOff;

  // If no file matches the key name, the group installs without any version test.
  if (keyIndex == package::kKeyFileByName) {
    const int found = FindKeyFileInGroup(group);
    if (found < 0) return GroupVerdict::Install;
    keyIndex = found;
    keyFoundByName = true;
  }
  if (g.fileCount <= 0 || keyIndex < 0 || keyIndex >= g.fileCount ||
      static_cast<std::size_t>(keyIndex) >= g.files.size())
    return GroupVerdict::NotForThisSystem;
  const PackageFile& key = g.files[static_cast<std::size_t>(keyIndex)];

  std::string version;
  bool readable = false;
  {
    // The 64-bit driver is read where it really is.
    std::optional<RedirectionScope> scope;
    // The scope is made only for the 64-bit driver and ends at the closing brace, so redirection
    // is restored before any later file access.
    if (redirectionOff) scope.emplace();
    readable = services.readProductVersion && services.readProductVersion(key.targetPath.c_str(), &version);
  }
  if (!readable) {
    // The message is shown only for a key file found by name, and only when messages are on and
    // the call is interactive.
    if (keyFoundByName && messagesEnabled && interactive)
      ShowMessage(IDS_NOTHING_TO_UPDATE, platform::mb::kOk | platform::mb::kIconInformation);
    return GroupVerdict::NoUpdatableFile;
  }
  const double installed = ParseVersionNumber(version.c_str());

  // An installed version that no release lists is never updated. For releases 1.0 and 1.2, an
  // installed 1.1 gives NoUpdatableFile, while 1.3 gives InstalledIsNewer.
  if (keyFoundByName && releaseCount > 0 && !releases.empty()) {
    target = ParseVersionNumber(releases.back().version.c_str());
    bool known = false;
    for (const ReleaseEntry& r : releases) known = known || ParseVersionNumber(r.version.c_str()) == installed;
    if (!known) {
      if (installed <= target) return GroupVerdict::NoUpdatableFile;
      if (messagesEnabled && interactive)
        ShowMessage(IDS_NEWER_INSTALLED, platform::mb::kOk | platform::mb::kIconInformation);
      return GroupVerdict::InstalledIsNewer;
    }
  }
  if (!VerifyKeyFileBuild(group, keyIndex)) return GroupVerdict::NoUpdatableFile;
  // An installed version that parses to zero or below counts as not for this system.
  if (installed <= 0) return GroupVerdict::NotForThisSystem;
  if (installed < target) return GroupVerdict::Install;
  if (installed > target) return GroupVerdict::InstalledIsNewer;
  // At an equal version, a key that is not the key file by name, or a reinstall already confirmed,
  // installs without asking.
  if (!IsKeyFile(&key) || sameVersionConfirmed) return GroupVerdict::Install;
  if (unattended || !interactive) {
    // The flag is stored on the engine, so later same-version groups install without a question.
    sameVersionConfirmed = 1;
    return GroupVerdict::Install;
  }
  // A Yes stores the same flag; a No gives UserDeclined for this group only.
  if (ShowMessage(IDS_ASK_REINSTALL, platform::mb::kYesNo | platform::mb::kIconQuestion) == platform::kIdYes) {
    sameVersionConfirmed = 1;
    return GroupVerdict::Install;
  }
  return GroupVerdict::UserDeclined;
}

}  // namespace install

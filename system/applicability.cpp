/*
 * Both entry points reset the run state, then check the install folder and write access, then walk
 * the groups in list order. The silent precheck asks GroupHasFileInUse, which probes each file
 * through ProbeFileInUse. The full check asks CheckGroupReady, which tests each file through
 * CheckFileReplaceable and counts it. In either walk, the first failing group ends it. Messages go
 * through ShowInformation, owned and captioned as the engine holds.
 */
#include "system/applicability.h"

#include <optional>
#include <string>

#include "formats/name_fold.h"
#include "install/file_utils.h"
#include "install/product_location.h"
#include "install/wow64_api.h"
#include "package/path_text.h"
#include "package/program_strings.h"
#include "platform/files.h"
#include "platform/ui.h"
#include "resources/resource.h"
#include "system/write_access.h"

namespace sys {

namespace {

using install::GroupVerdict;
using install::UpdateEngine;

// Shows string id as the checks' information message, owned and captioned
// as the run sequence told the engine.
void ShowInformation(const UpdateEngine& engine, unsigned id) {
  // The text comes from the program's string table by id; the box offers OK only, so its answer is
  // not read.
  const std::string text = package::ProgramString(id);
  platform::MessageBoxA(engine.ownerWindow, text.c_str(), engine.messageCaption.c_str(),
                        platform::mb::kOk | platform::mb::kIconInformation);
}

// The start of both checks: a fresh count, the same-version question open
// again, messages allowed.
void ResetRunState(UpdateEngine& engine) {
  engine.progressCount = 0;
  engine.sameVersionConfirmed = 0;
  engine.messagesEnabled = 1;
}

// The group at index, when the list has it.
const install::FileGroup* GroupAt(const UpdateEngine& engine, int group) {
  // Both groupCount and the vector's size bound the index, so a count larger than the list cannot
  // read past it: with groupCount 3 and two groups stored, index 2 gives null.
  if (group < 0 || group >= engine.groupCount || static_cast<std::size_t>(group) >= engine.groups.size())
    return nullptr;
  return &engine.groups[static_cast<std::size_t>(group)];
}

// A group has files only when both its count and its list say so.
bool HasFiles(const install::FileGroup& g) { return g.fileCount > 0 && !g.files.empty(); }

}  // namespace

bool IsOnInUseSkipList(std::string_view path) {
  for (const char* ending : kInUseSkipList)
    if (package::EndsWithText(path, ending)) return true;
  return false;
}

bool IsLockExempt(std::string_view path, bool alsoReplaceExempt) {
  // Only the file-name part is compared, so an exempt name is exempt in any folder.
  const std::string_view name = package::FileNameOfPath(path);
  for (const char* exempt : kLockExemptNames)
    if (formats::SameName(name, exempt)) return true;
  if (alsoReplaceExempt) {
    for (const char* exempt : kReplaceExemptNames)
      if (formats::SameName(name, exempt)) return true;
  }
  return false;
}

int PrecheckInstall(UpdateEngine& engine) {
  ResetRunState(engine);
  std::string folder;
  // The folder text is not used here; only whether FindInstallFolder finds it matters.
  if (!install::FindInstallFolder(&folder)) return kPrecheckNotInstalled;
  if (!CheckFolderWritable()) return kPrecheckNotWritable;
  for (int g = 0; g < engine.groupCount; ++g)
    if (GroupHasFileInUse(engine, g)) return kPrecheckFileInUse;
  return kPrecheckClear;
}

bool GroupHasFileInUse(UpdateEngine& engine, int group) {
  const install::FileGroup* g = GroupAt(engine, group);
  if (!g) return false;
  bool redirect = false;
  // For a group holding the key file, the verdict is asked silently, and its redirect output
  // decides whether the probes run with redirection off. Other groups keep redirect false. A
  // verdict other than Install skips the group instead of reporting it.
  if (engine.FindKeyFileInGroup(group) >= 0 &&
      engine.EvaluateGroup(group, false, &redirect) != GroupVerdict::Install) {
    return false;
  }
  // The Lantern group is never probed, whatever its files.
  if (!HasFiles(*g) || engine.IsLanternGroup(group)) return false;
  for (int f = 0; f < g->fileCount; ++f)
    if (ProbeFileInUse(engine, group, f, redirect)) return true;
  return false;
}

bool ProbeFileInUse(UpdateEngine& engine, int group, int file, bool redirectionOff) {
  const install::PackageFile* entry = engine.GetFileEntry(group, file);
  if (!entry || entry->targetPath.empty()) return false;
  const char* path = entry->targetPath.c_str();
  if (IsOnInUseSkipList(entry->targetPath)) {
    // Files copied from a disc arrive read-only; these the update may
    // simply overwrite.
    if (install::FileExists(path)) platform::SetFileAttributesA(path, platform::kAttrArchive);
    return false;
  }
  // The scope is held until the function returns, so whatever it sets covers both the exemption
  // test and IsFileHeldOpen.
  std::optional<install::RedirectionScope> scope;
  if (redirectionOff) scope.emplace();
  // Passing false checks only kLockExemptNames, so the precheck still probes the names in
  // kReplaceExemptNames.
  if (IsLockExempt(entry->targetPath, false)) return false;
  return install::IsFileHeldOpen(path);
}

bool CheckApplicability(UpdateEngine& engine, bool checkLocks) {
  ResetRunState(engine);
  std::string folder;
  if (!install::FindInstallFolder(&folder)) {
    ShowInformation(engine, IDS_NOTHING_TO_UPDATE);
    return false;
  }
  if (!CheckFolderWritable()) {
    ShowInformation(engine, IDS_NOT_WRITABLE);
    return false;
  }
  // An empty list fails the check without any message.
  if (engine.groupCount <= 0) return false;
  for (int g = 0; g < engine.groupCount; ++g)
    if (!CheckGroupReady(engine, g, checkLocks)) return false;
  return true;
}

bool CheckGroupReady(UpdateEngine& engine, int group, bool checkLocks) {
  const install::FileGroup* g = GroupAt(engine, group);
  if (!g) return false;
  if (engine.FindKeyFileInGroup(group) >= 0) {
    const GroupVerdict verdict = engine.EvaluateGroup(group, true);
    engine.lastVerdict = static_cast<std::int32_t>(verdict);
    // A verdict other than Install fails the whole check here, unlike the precheck, which only
    // skips such a group.
    if (verdict != GroupVerdict::Install) return false;
  }
  if (!HasFiles(*g)) return false;
  // The Lantern group passes without file tests and adds nothing to the progress count.
  if (engine.IsLanternGroup(group)) return true;
  for (int f = 0; f < g->fileCount; ++f) {
    if (!CheckFileReplaceable(engine, group, f, checkLocks)) return false;
    // The count rises only for files that pass: if the third file fails, the count ends two higher
    // than it began.
    ++engine.progressCount;
  }
  return true;
}

bool CheckFileReplaceable(UpdateEngine& engine, int group, int file, bool checkLocks) {
  const install::FileGroup* g = GroupAt(engine, group);
  const install::PackageFile* entry = engine.GetFileEntry(group, file);
  // A missing group, entry or path counts as replaceable, so gaps in the list never stop the
  // update.
  if (!g || !entry || entry->targetPath.empty()) return true;
  const char* path = entry->targetPath.c_str();
  std::optional<install::RedirectionScope> scope;
  // Redirection follows the group's own flag here, where the precheck uses the output of the
  // key-group verdict.
  if (g->redirectionOff) scope.emplace();
  bool locked = false;
  // Passing true also exempts kReplaceExemptNames, so the full check skips more names than the
  // precheck does.
  if (checkLocks && !IsLockExempt(entry->targetPath, true)) {
    platform::SetFileAttributesA(path, platform::kAttrNormal);  // a missing file is no error
    // Attributes are cleared first so that a read-only file is not taken for a locked one.
    locked = install::IsFileLocked(path);
  }
  // The message shows only when messagesEnabled is exactly 1, the value ResetRunState sets.
  if (locked && engine.messagesEnabled == 1) ShowInformation(engine, IDS_APP_RUNNING);
  return !locked;
}

}  // namespace sys

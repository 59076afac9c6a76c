// ReplaceFile: one list entry put in place from the package.
//
// The new file is unpacked and expanded beside the target (so the final move
// is a rename on one volume), the old file is renamed aside rather than
// deleted, and only once the new one is in place is the old copy removed. A
// failure at any step leaves the installed file as it was: the old copy is
// moved back, with its attributes.
#include <string>

#include "formats/name_fold.h"
#include "install/file_utils.h"
#include "install/update_engine.h"
#include "package/path_text.h"
#include "package/payload_resources.h"
#include "package/program_strings.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/shell.h"
#include "platform/ui.h"
#include "resources/resource.h"

namespace install {

namespace {

// Files refreshed even when the installed copy is newer than the list's.
constexpr const char* kAlwaysRefreshed[] = {"YomiConv.dll", "runlink.txt"};
// A file installed even where its group asks for present files only.
constexpr const char* kInstalledWhenAbsent = "TunerProc.exe";
// The group whose files are installed even when absent.
constexpr const char* kPrismVistaGroup = "VirtualPrismVista";

constexpr platform::Dword kFilePauseMs = 100;     // per file considered
constexpr platform::Dword kExtractPauseMs = 100;  // after extraction
constexpr int kExpandAttempts = 5;
constexpr int kAsideRetries = 50;  // about 5 s for the old file to let go
constexpr platform::Dword kRetryPauseMs = 100;
constexpr int kAppearChecks = 50;  // about 5 s for the moved file to show

// true when the file name of path is name (without regard to case).
bool HasFileName(std::string_view path, std::string_view name) {
  return formats::SameName(package::FileNameOfPath(path), name);
}

// The work files of one replacement, removed however it ends.
struct WorkFiles {
  PathText packed;    // the payload as extracted
  PathText expanded;  // its expansion, moved into place
  PathText aside;     // the old file while the new one is placed
  bool oldAside = false;

  ~WorkFiles() {
    for (PathText* p : {&packed, &expanded}) {
      if (p->empty()) continue;
      platform::SetFileAttributesA(p->c_str(), platform::kAttrNormal);
      platform::DeleteFileA(p->c_str());
    }
  }
};

// Expands packed into expanded, at most kExpandAttempts times, until the
// result has exactly the size the payload's header declares. A payload
// without the SZDD signature is damaged (the library would copy it as it
// is); it is never placed.
bool ExpandPayload(package::LzLibrary& lz, const WorkFiles& work, const char** why) {
  const package::ExpectedSize expected = package::ReadExpectedSize(work.packed.c_str());
  if (!expected.readable || !expected.known) {
    *why = "payload is no SZDD file";
    return false;
  }
  for (int attempt = 0; attempt < kExpandAttempts; ++attempt) {
    platform::SetFileAttributesA(work.expanded.c_str(), platform::kAttrNormal);
    platform::DeleteFileA(work.expanded.c_str());
    if (!lz.ExpandFile(work.expanded.c_str(), work.packed.c_str())) continue;
    if (FileExists(work.expanded.c_str()) && GetFileSize32(work.expanded.c_str()) == expected.size) return true;
  }
  *why = "expansion failed";
  return false;
}

// Writes the RunOnce value that runs the installer at path once at the next
// logon; false when the key cannot be opened or the value not written.
bool ScheduleDriveInstaller(const std::string& path) {
  platform::KeyHandle key;
  if (platform::RegCreateKeyExA(platform::kHkeyLocalMachine, kRunOnceKey, platform::kRegOptionNonVolatile,
                                platform::kKeyAllAccess, &key, nullptr) != platform::err::kSuccess)
    return false;
  platform::RegDeleteValueA(key.Get(), kDriveInstallerValue);
  return platform::RegSetValueExA(key.Get(), kDriveInstallerValue, platform::kRegSz, path.c_str(),
                                  static_cast<platform::Dword>(path.size() + 1)) == platform::err::kSuccess;
}

}  // namespace

PackageFile* UpdateEngine::GetFileEntry(int group, int file) {
  if (groups.empty() || group < 0 || group >= groupCount || static_cast<std::size_t>(group) >= groups.size())
    return nullptr;
  FileGroup& g = groups[static_cast<std::size_t>(group)];
  if (file < 0 || file >= g.fileCount || static_cast<std::size_t>(file) >= g.files.size()) return nullptr;
  return &g.files[static_cast<std::size_t>(file)];
}

bool UpdateEngine::ReplaceFile(int group, int file, bool onlyIfPresent) {
  using FK = FileOutcome::Kind;
  PackageFile* entry = GetFileEntry(group, file);
  const std::string target = entry ? entry->targetPath : std::string();
  const char* path = target.c_str();
  const bool present = entry && FileExists(path);

  // Whether to write at all.
  const char* skipped = nullptr;
  if (!entry) {
    skipped = "no such entry";
  } else if (target.empty()) {
    skipped = "no target path";
  } else {
    platform::FileTime installed;
    const bool newer = present && GetFileTimes(path, nullptr, nullptr, &installed) &&
                       platform::CompareFileTime(&entry->fileTime, &installed) < 0;
    bool refreshedAnyway = false;
    for (const char* name : kAlwaysRefreshed) refreshedAnyway = refreshedAnyway || HasFileName(target, name);
    if (newer && !refreshedAnyway) {
      skipped = "installed copy is newer";
    } else if (onlyIfPresent && !present &&
               !formats::SameName(groups[static_cast<std::size_t>(group)].name, kPrismVistaGroup) &&
               !HasFileName(target, kInstalledWhenAbsent)) {
      skipped = "not installed, and its group replaces installed files only";
    }
  }
  platform::Sleep(kFilePauseMs);
  if (skipped) {
    Report(FK::Skipped, group, file, target, skipped);
    return false;
  }

  const char* why = nullptr;
  WorkFiles work;
  auto fail = [&](const char* reason) {
    Report(FK::Failed, group, file, target, reason);
    return false;
  };
  // Three unique names beside the target; the files they make are removed
  // at once, only the names are kept.
  for (PathText* p : {&work.packed, &work.expanded, &work.aside}) {
    if (!MakeTempFileNameBeside(p, path)) {
      work.packed.Clear();  // nothing of ours to remove under a name not made
      return fail("no temporary file beside the target");
    }
    platform::DeleteFileA(p->c_str());
  }
  if (!package::ExtractResourceToFile(work.packed.c_str(), platform::GetModuleHandleA(nullptr),
                                      package::PayloadResourceName(group, file).c_str(), package::kFilesType))
    return fail("payload not extracted");
  platform::Sleep(kExtractPauseMs);
  if (!ExpandPayload(lzLibrary, work, &why)) return fail(why);

  // The virtual-drive installer must run once at the next logon; without
  // that value the old installer stays, untouched.
  const bool driveInstaller = IsVistaOrLater(GetPlatformClass()) &&
                              formats::SameName(target, installFolder.str() + kDriveInstallerInInstallFolder);
  if (driveInstaller && !ScheduleDriveInstaller(target)) return fail("RunOnce value not written");

  // The old file goes aside (on the same volume, so this is a rename), with
  // retries while another program lets go of it.
  const platform::Dword oldAttributes = platform::GetFileAttributesA(path);
  platform::SetFileAttributesA(path, platform::kAttrNormal);
  if (FileExists(path)) {
    work.oldAside = platform::MoveFileA(path, work.aside.c_str());
    for (int retry = 0; !work.oldAside && retry < kAsideRetries; ++retry) {
      platform::Sleep(kRetryPauseMs);
      work.oldAside = platform::MoveFileA(path, work.aside.c_str());
    }
  }

  SuiteFolderText common;
  const bool serviceProgram = GetCommonFolder(&common) && formats::SameName(target, common.str() + kServiceProgramName);
  bool placed = false;
  for (;;) {
    if (platform::MoveFileA(work.expanded.c_str(), path)) {
      placed = true;
      break;
    }
    if (!serviceProgram) break;
    // The suite's service holds its program: the user may stop the service
    // through its setup program and try again.
    const std::string text = package::ProgramString(IDS_APP_RUNNING);
    if (platform::MessageBoxA(nullptr, text.c_str(), nullptr, platform::mb::kRetryCancel | platform::mb::kIconInformation) !=
        platform::kIdRetry)
      break;
    const std::string setup = common.str() + kServiceSetupProgramName;
    if (!IsNtPlatform() || !FileExists(setup.c_str())) break;
    if (platform::ShellExecuteA(nullptr, "open", setup.c_str(), "-D", nullptr, platform::sw::kShowNormal) <=
        platform::se::kLastError)
      break;
    // The old file may have been let go meanwhile: it goes aside now.
    if (!work.oldAside && FileExists(path)) work.oldAside = platform::MoveFileA(path, work.aside.c_str());
  }

  if (!placed) {
    // The old copy goes back where it was, as it was.
    if (work.oldAside && platform::MoveFileA(work.aside.c_str(), path)) work.oldAside = false;
    if (oldAttributes != platform::kInvalidFileAttributes && FileExists(path))
      platform::SetFileAttributesA(path, oldAttributes);
    return fail(work.oldAside ? "not placed; the old copy could not be put back and lies beside it"
                              : "not placed (in use?)");
  }
  for (int check = 0; check < kAppearChecks && !FileExists(path); ++check) platform::Sleep(kRetryPauseMs);
  SetFileTimes(path, &entry->fileTime);
  if (work.oldAside) platform::DeleteFileA(work.aside.c_str());
  work.expanded.Clear();
  Report(FK::Replaced, group, file, target, nullptr, entry->fileTime);
  return true;
}

}  // namespace install

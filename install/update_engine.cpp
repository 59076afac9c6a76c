/*
 * Builds the update engine. At construction it detects the OS edition, calls GetDriverFileState
 * for the platform class, and resolves the suite folders through the companion library using the
 * injected install-folder service. LoadUpdateList extracts the embedded list resource to a
 * temporary file, fills the target folders for this machine, hands the file to the package reader
 * and then deletes the copy. Temporary names come from the system temp folder or from a target's
 * own folder. Message boxes go to ownerWindow, and file outcomes go to the watcher copied from the
 * process-wide one.
 */
#include "install/update_engine.h"

#include <utility>

#include "install/driver_file_state.h"
#include "install/file_utils.h"
#include "package/path_text.h"
#include "package/payload_resources.h"
#include "package/profile_reader.h"
#include "package/program_strings.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "platform/ui.h"

namespace install {

namespace {

// The prefix of every temporary file the engine makes.
constexpr const char* kTempPrefix = "tmp";

bool IsFolder(const std::string& path) {
  const platform::Dword attributes = platform::GetFileAttributesA(path.c_str());
  // The invalid-attributes value has every bit set, so it must be ruled out before the directory
  // bit is tested.
  return attributes != platform::kInvalidFileAttributes && (attributes & platform::kAttrDirectory);
}

// Creates the folder (one level) unless it is there; what creation says
// does not matter, the target path is checked when the file is written.
void EnsureFolder(const std::string& folder) {
  if (!IsFolder(folder)) platform::CreateDirectoryA(folder.c_str());
}

std::string SystemFolder() {
  char buffer[platform::kMaxPath] = {};
  const unsigned n = platform::GetSystemDirectoryA(buffer, sizeof buffer);
  // GetSystemDirectoryA returns the needed size when the buffer is too small; such a result gives
  // an empty folder instead of a cut path.
  if (n == 0 || n >= sizeof buffer) return {};
  return buffer;
}

}  // namespace

namespace {

// The process's file-outcome watcher (SetFileOutcomeWatcher).
std::function<void(const FileOutcome&)>& FileOutcomeWatcher() {
  // A function-local static is created on first use. Each engine copies it at construction, so
  // setting a new watcher later does not change engines that already exist.
  static std::function<void(const FileOutcome&)> watcher;
  return watcher;
}

}  // namespace

void SetFileOutcomeWatcher(std::function<void(const FileOutcome&)> watcher) {
  FileOutcomeWatcher() = std::move(watcher);
}

UpdateEngine::UpdateEngine(EngineServices engineServices)
    : services(std::move(engineServices)), fileOutcomes(FileOutcomeWatcher()) {
  // osEdition must be filled before GetPlatformClass reads it. services is already initialized
  // here, so the lambda can call it while ResolveSuiteFolders runs.
  osDetected = DetectOsEdition(&osEdition);
  GetDriverFileState(GetPlatformClass());
  ResolveSuiteFolders(companionLibrary, [this](PathText* out) {
    std::string folder;
    // Assign fails when the folder does not fit PathText, and that failure is passed back to
    // ResolveSuiteFolders.
    return services.findInstallFolder && services.findInstallFolder(&folder) && out->Assign(folder);
  });
}

UpdateEngine::~UpdateEngine() {
  ClearList();
  lzLibrary.Unload();
  libraryLoader.Unload();
  companionLibrary.Unload();
}

PlatformClass UpdateEngine::GetPlatformClass() const { return install::GetPlatformClass(osEdition, osDetected); }

int UpdateEngine::ClearList() {
  package::ClearUpdateList(this);
  return 1;
}

std::string UpdateEngine::BuildTargetPath(const char* buildPath, const char* installPath, InstallPathKind kind) {
  package::TargetFolders folders;
  folders.installFolder = installFolder.str();
  const SuiteFolders& suite = ProcessSuiteFolders();
  folders.commonFolder = suite.commonFolder.str();
  folders.commonGenerationFolder = suite.commonGenerationFolder.str();
  folders.sharedLibFolder = suite.sharedLibFolder.str();
  folders.ensurePrismVistaFolder = EnsureFolder;
  return package::BuildTargetPath(buildPath ? buildPath : "", installPath ? installPath : "", kind, folders);
}

int UpdateEngine::LoadUpdateList() {
  ClearList();
  // GetTempFileNameA creates the list file on disk, so every path from here on reaches the
  // DeleteFileA below.
  if (!lzLibrary.EnsureLoaded()) return 0;
  PathText listFile;
  if (!MakeTempFileName(&listFile)) return 0;
  int result = 0;
  std::string folder;
  PathText tempFolder;
  // Short-circuit order: the install folder must be found, fit installFolder and be non-empty, and
  // the temp folder must be known, before the resource is extracted over the temporary file.
  if (services.findInstallFolder && services.findInstallFolder(&folder) && installFolder.Assign(folder) &&
      !installFolder.empty() && GetTempFolder(&tempFolder) &&
      package::ExtractResourceToFile(listFile.c_str(), platform::GetModuleHandleA(nullptr),
                                     package::kUpdateListName, package::kFilesType)) {
    package::TargetFolders folders;
    folders.installFolder = installFolder.str();
    folders.systemFolder = SystemFolder();
    const SuiteFolders& suite = ProcessSuiteFolders();
    folders.commonFolder = suite.commonFolder.str();
    folders.commonGenerationFolder = suite.commonGenerationFolder.str();
    folders.sharedLibFolder = suite.sharedLibFolder.str();
    // IsNtPlatform queries the system each time it is called; sixtyFourBit comes from the detected
    // platform class instead.
    folders.ntPlatform = IsNtPlatform();
    folders.sixtyFourBit = Is64BitSystem(GetPlatformClass());
    folders.ensurePrismVistaFolder = EnsureFolder;
    const package::ProfileReader reader(listFile.c_str());
    result = package::ReadUpdateList(reader, folders, this);
  }
  platform::DeleteFileA(listFile.c_str());
  return result;
}

bool UpdateEngine::GetTempFolder(PathText* out) {
  if (!out) return false;
  out->Clear();
  // GetTempPathA returns the needed size when the buffer is too small, so n >= capacity means the
  // path did not fit.
  const platform::Dword n = platform::GetTempPathA(static_cast<platform::Dword>(out->capacity()), out->data());
  if (n == 0 || n >= out->capacity()) {
    out->Clear();
    return false;
  }
  out->Seal();
  return AppendSeparator(out, '\\');
}

bool UpdateEngine::MakeTempFileName(PathText* out) {
  if (!out) return false;
  PathText folder;
  if (!GetTempFolder(&folder)) return false;
  out->Clear();
  // A unique value of 0 lets the system pick the number and create the empty file. Example: for
  // folder "C:\\Temp\\" the result is a name like "C:\\Temp\\tmpXXXX.tmp".
  if (platform::GetTempFileNameA(folder.c_str(), kTempPrefix, 0, out->data()) == 0) {
    out->Clear();
    return false;
  }
  out->Seal();
  return true;
}

bool UpdateEngine::MakeTempFileNameBeside(PathText* out, const char* path) {
  if (!out || !path) return false;
  // A bare file name has no folder, so no temporary file can be placed beside it.
  const std::string folder(package::FolderOfPath(path));
  if (folder.empty()) return false;
  out->Clear();
  if (platform::GetTempFileNameA(folder.c_str(), kTempPrefix, 0, out->data()) == 0) {
    out->Clear();
    return false;
  }
  out->Seal();
  return true;
}

int UpdateEngine::ShowMessage(unsigned id, unsigned style) {
  const std::string text = package::ProgramString(id);
  return platform::MessageBoxA(ownerWindow, text.c_str(), messageCaption.c_str(), style);
}

void UpdateEngine::Report(FileOutcome::Kind kind, int group, int file, const std::string& path, const char* why,
                          platform::FileTime time) {
  // With no watcher set, no FileOutcome is built at all.
  if (!fileOutcomes) return;
  FileOutcome outcome;
  outcome.kind = kind;
  outcome.group = group;
  outcome.file = file;
  outcome.path = path;
  outcome.why = why ? why : "";
  outcome.time = time;
  fileOutcomes(outcome);
}

}  // namespace install

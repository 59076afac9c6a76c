// The update engine: the update list in memory, the facts about this machine
// that installing needs, and the state of one update run. Loading the list,
// deciding which groups apply, replacing files and running the registration
// passes are its members; the dialog and the run sequence above it only call
// them and show what they report.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "install/companion_library.h"
#include "install/fixed_text.h"
#include "install/os_edition.h"
#include "install/product_location.h"
#include "install/wow64_api.h"
#include "package/lz_library.h"
#include "package/update_list.h"
#include "platform/types.h"

namespace install {

using package::FileGroup;
using package::InstallPathKind;
using package::PackageFile;
using package::ReleaseEntry;
using package::UpdateList;

// The verdict on one group (stable numbers).
enum class GroupVerdict : std::int32_t {
  NotForThisSystem = 0,  // the group does not apply to this machine or edition
  Install = 1,           // install the group
  InstalledIsNewer = 2,  // the installed product is newer than this package
  NoUpdatableFile = 4,   // no updatable installation was found
  UserDeclined = 5,      // the user declined to update the same version again
};

// Reports one step of a pass: position is the files handled so far, reserved
// is 0, text a line to show or null. Returns nonzero to go on, 0 to stop.
using ProgressCallback = int (*)(void* context, int position, int reserved, const char* text);

// Where the engine learns where the product is installed and which version
// a file declares (the product location, by default), and how it runs the
// system's registration program, which lives in the layer above
// (sys::ProductEngineServices() gives the product's whole wiring).
struct EngineServices {
  // Fills *out with the installed product's folder ending in "\"; false when
  // the product is not installed.
  std::function<bool(std::string* out)> findInstallFolder = [](std::string* out) { return FindInstallFolder(out); };
  // Fills *out with the "ProductVersion" text of the file at path; false
  // when it has none that can be read.
  std::function<bool(const char* path, std::string* out)> readProductVersion =
      [](const char* path, std::string* out) { return ReadProductVersion(path, out); };
  // Unregisters (unregister true) or registers the component at path; true
  // when the registration program was started. Empty: no registration runs.
  std::function<bool(const char* path, bool unregister)> runRegsvr32;
};

// What happened to one list entry in the install pass, for whoever watches
// a run (upkit simulate prints it); the updater itself shows none of it.
struct FileOutcome {
  enum class Kind { Replaced, Skipped, Failed };
  Kind kind = Kind::Skipped;
  int group = 0;
  int file = 0;
  std::string path;         // the entry's target path ("" when it has none)
  std::string why;          // for Skipped and Failed: a short phrase
  platform::FileTime time;  // for Replaced: the time the file now carries
};

// Widths of the engine's own texts.
inline constexpr std::size_t kInstallFolderWidth = 270;
inline constexpr std::size_t kCaptionWidth = 256;

// The RunOnce key and value that run the virtual-drive installer once at
// the next logon, and the installer's place in the install folder.
inline constexpr const char* kRunOnceKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
inline constexpr const char* kDriveInstallerValue = "QLXDrvInst";
inline constexpr const char* kDriveInstallerInInstallFolder = "virtualPRiSM\\MountPrep.exe";
// The suite's service program in the common folder, and the service setup
// program beside it that stops the service ("-D").
inline constexpr const char* kServiceProgramName = "tnsvcgen.exe";
inline constexpr const char* kServiceSetupProgramName = "GenSvcSetup.exe";

class UpdateEngine : public UpdateList {
 public:
  // Detects the platform, finds the driver-file state and resolves the
  // suite's folders (through the control library in the install folder that
  // services.findInstallFolder names). The list is empty until loaded.
  explicit UpdateEngine(EngineServices services = {});
  virtual ~UpdateEngine();
  UpdateEngine(const UpdateEngine&) = delete;
  UpdateEngine& operator=(const UpdateEngine&) = delete;

  // --- The list ---------------------------------------------------------
  // Frees the list: no releases, groups or key file. Returns 1.
  int ClearList();
  // Loads the embedded "uplist.ini" through a temporary copy and resolves
  // every entry's target path for this machine. Returns the number of file
  // entries of all groups; 0 when the expansion library, a temporary file,
  // the install folder or the list is not available, or the list has no
  // file. Shows nothing.
  int LoadUpdateList();
  // Returns the target path of an entry of a group whose "Install Path" of
  // kind kind reads installPath (the system folder for SystemFolder), for
  // this engine's install folder and the process's suite folders; empty when
  // the entry has no file name, its folder is unknown or the path would not
  // fit 259 characters. A "virtualPRiSM\Vista" folder is created when missing.
  std::string BuildTargetPath(const char* buildPath, const char* installPath, InstallPathKind kind);

  // --- Temporary files --------------------------------------------------
  // Makes a new empty file with a unique name in the temporary folder and
  // puts its path into *out; false when none can be made.
  bool MakeTempFileName(PathText* out);
  // Puts the temporary folder, ending in "\", into *out; false when unknown.
  bool GetTempFolder(PathText* out);
  // Makes a new empty file with a unique name in the folder of path and puts
  // its path into *out; false when the folder does not exist or is unknown.
  bool MakeTempFileNameBeside(PathText* out, const char* path);

  // --- One file ---------------------------------------------------------
  // Returns file `file` of group `group`, or null when there is none.
  PackageFile* GetFileEntry(int group, int file);
  // Puts the entry's file in place from the package (see file_replacement.cpp).
  // Returns true when the new file is in place with the list's time.
  bool ReplaceFile(int group, int file, bool onlyIfPresent);

  // --- Groups and passes ------------------------------------------------
  // Decides whether group applies; interactive allows the engine's message
  // boxes. *needsRedirectionOff (when given) is set for the "driver x64" group.
  GroupVerdict EvaluateGroup(int group, bool interactive, bool* needsRedirectionOff = nullptr);
  // Returns the files of the groups whose non-interactive verdict is Install.
  int CountFilesToInstall();
  // The install pass: replaces the files of every applicable group; returns
  // how many were replaced.
  int InstallAll(void* context, ProgressCallback callback);
  // Replaces the files of one applicable group; returns how many.
  int InstallGroup(int group, void* context, ProgressCallback callback);
  // A registration pass: unregisters (afterInstall false) or registers the
  // components of every applicable group; returns the runs started.
  int RunRegistrationPass(bool afterInstall, void* context, ProgressCallback callback, unsigned messageId);
  // The registration pass over one group.
  int RegisterGroup(int group, bool afterInstall, void* context, ProgressCallback callback, unsigned messageId);
  // Returns the first file of group named like the list's key file, or -1.
  int FindKeyFileInGroup(int group) const;
  // true when the entry's file name is the list's key file (case ignored).
  bool IsKeyFile(const PackageFile* entry) const;
  // true when group exists, has files and is named "Lantern".
  bool IsLanternGroup(int group) const;
  // true unless the entry is the key file and the installed key file's size
  // and version match no release of the list.
  bool VerifyKeyFileBuild(int group, int file) const;

  // --- Platform facts ---------------------------------------------------
  // Returns the platform class (from the detected edition, or the fallback).
  PlatformClass GetPlatformClass() const;

  // --- State (public as the run sequence and the checks use it) ----------
  FixedText<kInstallFolderWidth> installFolder;  // the product's folder, "\" at the end
  std::int32_t progressCount = 0;      // files handled in the current pass
  std::int32_t cancelRequested = 0;    // the progress callback asked to stop
  package::LzLibrary lzLibrary;        // the expansion library
  platform::WindowHandle ownerWindow = nullptr;  // owner of the engine's message boxes
  std::int32_t sameVersionConfirmed = 0;  // the same-version question was answered Yes
  std::int32_t messagesEnabled = 0;       // EvaluateGroup may show 104 and 105
  FixedText<kCaptionWidth> messageCaption;  // title of the engine's message boxes
  CompanionLibrary companionLibrary;
  std::int32_t unattended = 0;  // a resume run: questions are answered Yes unasked
  OsEdition osEdition;
  bool osDetected = false;
  Wow64Api libraryLoader;
  std::int32_t lastVerdict = 0;  // the applicability check's last GroupVerdict

  // Where the engine reaches the layers above it.
  EngineServices services;
  // Told about every entry the install pass considers; may be empty. A new
  // engine starts with the process's file-outcome watcher, if one is set.
  std::function<void(const FileOutcome&)> fileOutcomes;

 private:
  // Shows string id of the program in a message box owned by ownerWindow
  // with messageCaption; returns the button chosen.
  int ShowMessage(unsigned id, unsigned style);
  // Reports an outcome to fileOutcomes, when someone listens.
  void Report(FileOutcome::Kind kind, int group, int file, const std::string& path, const char* why,
              platform::FileTime time = {});
};

// Sets what every engine made from now on is told about the entries its
// install pass considers (its fileOutcomes): how a tool watches a whole run
// of the program, whose engines the run sequence makes (upkit simulate).
// An empty function stops it. The updater itself sets none.
void SetFileOutcomeWatcher(std::function<void(const FileOutcome&)> watcher);

}  // namespace install

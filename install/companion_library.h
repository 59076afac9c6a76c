// Calls into the installed suite's own libraries: its control library
// "RAVazodez.dll" in the install folder, which names the suite's common and
// shared-library folders, and its sound-effect filter library, whose filter
// count tells the installed edition.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "install/fixed_text.h"
#include "platform/library.h"
#include "platform/suite_exports.h"

namespace install {

// The control library's file name in the install folder, and the resource
// library it may leave behind there.
inline constexpr const char* kControlLibraryName = "RAVazodez.dll";
inline constexpr const char* kControlResourceLibraryName = "RAVazodez_res.dll";
// The folder id whose folder is the suite's shared-library folder.
inline constexpr int kSharedLibFolderId = 17;
// The registry key path the filter library is loaded with.
inline constexpr const char* kFilterRegistryKey = "Software\\Q.L.X\\Nv'sTARN8";

// The libraries' binary interface (platform/suite_exports.h), by the names
// this folder has always used.
using platform::suite::FilterFreeFn;
using platform::suite::FilterLoadFn;
using platform::suite::FiltersGetNumFn;
using platform::suite::kControlExports;
using platform::suite::kOptionalControlExport;
using platform::suite::TnctrlGetCommonPathFn;
using platform::suite::TnctrlGetFolderFn;

// The suite's control library while it is loaded: either the library and
// every export it offers are held, or nothing is.
class CompanionLibrary {
 public:
  CompanionLibrary() = default;
  ~CompanionLibrary() { Unload(); }
  CompanionLibrary(const CompanionLibrary&) = delete;
  CompanionLibrary& operator=(const CompanionLibrary&) = delete;

  // Unloads what is held, then loads the library at path with its folder as
  // the current directory (restored afterwards, loaded or not) and keeps it
  // only when every export but "TNCtrl_mp3_IsEnable" is found. Returns the
  // held module, or null (also for a null path).
  platform::ModuleHandle Load(const char* path);
  // Releases the library and forgets every export.
  void Unload();
  // true when a library is held.
  bool IsLoaded() const { return library_.IsValid(); }
  // Returns the export at a place (0..11) of kControlExports,
  // or null when it is missing or nothing is loaded.
  platform::FarProc Entry(std::size_t order) const {
    return order < entries_.size() ? entries_[order] : nullptr;
  }

  // Asks the library for the suite's common folder into *out; returns the
  // library's answer (nonzero on success), 0 when nothing is loaded.
  int GetCommonPath(PathText* out) const;
  // Returns the library's read-only text for a folder id, or null when
  // nothing is loaded or the library has none.
  const char* GetFolder(int id) const;

 private:
  platform::LibraryHandle library_;
  std::array<platform::FarProc, kControlExports.size()> entries_{};
};

// Width of the process-wide suite folder texts.
inline constexpr std::size_t kSuiteFolderWidth = 272;
using SuiteFolderText = FixedText<kSuiteFolderWidth>;

// The suite folders the control library reported, shared by every engine of
// the process. Each is empty until found and ends in "\" once found.
struct SuiteFolders {
  SuiteFolderText commonFolder;            // the suite's common folder
  SuiteFolderText commonGenerationFolder;  // commonFolder + "\TARN9\"
  SuiteFolderText sharedLibFolder;         // the folder the library names for id 17
};

// Returns the process's suite folders.
const SuiteFolders& ProcessSuiteFolders();
// Empties the process's suite folders, so that a test can start as a new
// process would.
void ResetSuiteFolders();

// Fills *out with the installed product's folder, ending in "\"; false when
// it is not known. ProductInstallFolder() is the engine's; tests pass their own.
using InstallFolderLookup = std::function<bool(PathText* out)>;

// Returns the lookup of the installed product's folder in the registry
// (FindInstallFolder of the product location), the one the engine uses.
InstallFolderLookup ProductInstallFolder();

// Loads the control library from the install folder into library. Returns
// the module, or null when the install folder is unknown or empty (a bare
// library name would be searched for elsewhere), the path does not fit 260
// characters, or the library is not acceptable.
platform::ModuleHandle LoadCompanionLibrary(
    CompanionLibrary& library, const InstallFolderLookup& findInstallFolder = ProductInstallFolder());

// Unloads library, then deletes the resource library the suite may leave in
// the install folder (when that folder is known and not empty).
void ReleaseCompanionLibrary(CompanionLibrary& library,
                             const InstallFolderLookup& findInstallFolder = ProductInstallFolder());

// Fills the process's suite folders from the control library unless both the
// common and the shared-library folder are already known. The library is
// loaded only for this call and released (with the resource library deleted)
// whether or not it loaded. Empty answers and texts that do not fit leave
// their folder empty, so the next call tries again.
void ResolveSuiteFolders(CompanionLibrary& library,
                         const InstallFolderLookup& findInstallFolder = ProductInstallFolder());

// Copies the common folder into *out; true when it is known, false (and
// *out untouched) when it is not or out is null.
bool GetCommonFolder(SuiteFolderText* out);

// The installed edition as the filter library at path tells it by its
// filter count: 2 (LEAN, exactly 3 filters), 1 (full, more than 3, counted
// unsigned so a negative count is "more"), 0 otherwise, and 0 when the
// library is missing, lacks an export or fails to load its filters.
int DetectFilterEdition(const char* path);

}  // namespace install

/*
 * Loads the suite's control library from the install folder, asks it for the common and
 * shared-library folders, and keeps them in one process-wide SuiteFolders. ResolveSuiteFolders
 * drives this: it loads through LoadCompanionLibrary, stores both answers in the global, then
 * unloads and deletes the resource library, so the library is held only during that call.
 * CompanionLibrary keeps the module handle and its export table together and fills both only when
 * loading succeeds. DetectFilterEdition separately loads the filter library and maps its filter
 * count to an edition number.
 */
#include "install/companion_library.h"

#include <string>
#include <utility>

#include "install/file_utils.h"
#include "install/library_folder.h"
#include "platform/files.h"
#include "platform/redirection_record.h"
#include "install/product_location.h"

namespace install {

namespace {

// Written only by ResolveSuiteFolders and ResetSuiteFolders; every reader in the process sees the
// same values.
SuiteFolders g_suiteFolders;

// Sets *folder to text with a "\" appended; leaves it empty when text is
// empty or the result does not fit.
template <std::size_t Width>
void SetFolder(FixedText<Width>* folder, std::string_view text) {
  folder->Clear();
  // Clearing on any failure keeps a partly assigned path from being taken as found.
  if (text.empty() || !folder->Assign(text) || !AppendSeparator(folder, '\\')) folder->Clear();
}

// Fills *out with the install folder joined with name; false when the folder
// is unknown or empty, or the path does not fit.
bool PathInInstallFolder(const InstallFolderLookup& findInstallFolder, const char* name,
                         PathText* out) {
  PathText folder;
  // A null lookup counts as an unknown folder.
  if (!findInstallFolder || !findInstallFolder(&folder) || folder.empty()) return false;
  return out->Assign(folder.view()) && out->Append(name);
}

}  // namespace

platform::ModuleHandle CompanionLibrary::Load(const char* path) {
  Unload();
  if (!path) return nullptr;
  platform::LibraryHandle library = LoadLibraryFromItsFolder(path);
  if (!library) return nullptr;
  // Exports are gathered in a local array so that a failure leaves this object as empty as Unload
  // left it.
  std::array<platform::FarProc, kControlExports.size()> entries{};
  for (std::size_t i = 0; i < kControlExports.size(); ++i) {
    entries[i] = platform::GetProcAddress(library.Get(), kControlExports[i]);
    if (!entries[i] && i != kOptionalControlExport) return nullptr;  // the handle frees it
  }
  library_ = std::move(library);
  entries_ = entries;
  return library_.Get();
}

void CompanionLibrary::Unload() {
  // Exports are cleared together with the module, so no entry outlives its library.
  entries_.fill(nullptr);
  library_.Reset();
}

int CompanionLibrary::GetCommonPath(PathText* out) const {
  // The place in kControlExports that this call uses.
  constexpr std::size_t kGetCommonPath = 10;
  if (!IsLoaded() || !out) return 0;
  out->Clear();
  auto call = reinterpret_cast<TnctrlGetCommonPathFn>(entries_[kGetCommonPath]);
  const int result = call(out->data());
  out->Seal();  // a library that filled every byte still leaves a terminated text
  return result;
}

const char* CompanionLibrary::GetFolder(int id) const {
  constexpr std::size_t kGetFolder = 6;
  if (!IsLoaded()) return nullptr;
  return reinterpret_cast<TnctrlGetFolderFn>(entries_[kGetFolder])(id);
}

InstallFolderLookup ProductInstallFolder() {
  return [](PathText* out) {
    std::string folder;
    // Converts the registry answer into fixed-width text; a folder that does not fit gives false.
    return FindInstallFolder(&folder) && out->Assign(folder);
  };
}

const SuiteFolders& ProcessSuiteFolders() { return g_suiteFolders; }

void ResetSuiteFolders() { g_suiteFolders = SuiteFolders{}; }

platform::ModuleHandle LoadCompanionLibrary(CompanionLibrary& library,
                                             const InstallFolderLookup& findInstallFolder) {
  PathText path;
  if (!PathInInstallFolder(findInstallFolder, kControlLibraryName, &path)) return nullptr;
  return library.Load(path.c_str());
}

void ReleaseCompanionLibrary(CompanionLibrary& library,
                             const InstallFolderLookup& findInstallFolder) {
  library.Unload();
  PathText path;
  if (PathInInstallFolder(findInstallFolder, kControlResourceLibraryName, &path))
    platform::DeleteFileA(path.c_str());
}

void ResolveSuiteFolders(CompanionLibrary& library, const InstallFolderLookup& findInstallFolder) {
  SuiteFolders& folders = g_suiteFolders;
  // Returns at once only when both folders are known; if either is missing, the library is asked
  // again for both.
  if (!folders.sharedLibFolder.empty() && !folders.commonFolder.empty()) return;
  if (LoadCompanionLibrary(library, findInstallFolder)) {
    PathText common;
    if (library.GetCommonPath(&common) != 0) {
      SetFolder(&folders.commonFolder, common.view());
      // The generation folder is rebuilt from the new common folder. It is left empty when the
      // common folder is empty or the joined text does not fit.
      folders.commonGenerationFolder.Clear();
      if (!folders.commonFolder.empty() &&
          !(folders.commonGenerationFolder.Assign(folders.commonFolder.view()) &&
            folders.commonGenerationFolder.Append("\\TARN9\\")))
        folders.commonGenerationFolder.Clear();
    }
    if (const char* shared = library.GetFolder(kSharedLibFolderId)) {
      // Read at most one byte more than fits: a longer text is refused.
      std::size_t n = 0;
      while (n < kSuiteFolderWidth && shared[n] != '\0') ++n;
      if (n > 0) SetFolder(&folders.sharedLibFolder, std::string_view(shared, n));
    }
  }
  // ReleaseCompanionLibrary then deletes the resource library whether or not the control library
  // loaded.
  library.Unload();
  ReleaseCompanionLibrary(library, findInstallFolder);
}

bool GetCommonFolder(SuiteFolderText* out) {
  if (!out || g_suiteFolders.commonFolder.empty()) return false;
  *out = g_suiteFolders.commonFolder;
  return true;
}

int DetectFilterEdition(const char* path) {
  if (!path) return 0;
  PathText temp;
  const platform::Dword n =
      platform::GetTempPathA(static_cast<platform::Dword>(temp.capacity()), temp.data());
  // A zero or too-long answer leaves an empty temp path, which is still passed to FilterLoad.
  if (n == 0 || n >= temp.capacity()) temp.Clear();
  platform::LibraryHandle library;
  {
    // The filter library and what it loads come from the program's own view
    // of the system folder, also inside a redirection scope.
    platform::RedirectionOnForLoading programsOwnSystemFolder;
    library = platform::LibraryHandle(platform::LoadLibraryA(path));
  }
  if (!library) return 0;
  auto load = platform::GetProc<FilterLoadFn>(library.Get(), "FilterLoad");
  auto release = platform::GetProc<FilterFreeFn>(library.Get(), "FilterFree");
  auto count = platform::GetProc<FiltersGetNumFn>(library.Get(), "FiltersGetNum");
  // Returns 0 before FilterLoad when any of the three exports is missing.
  if (!load || !release || !count) return 0;
  if (load(kFilterRegistryKey, temp.c_str()) == 0) return 0;
  const auto filters = static_cast<std::uint32_t>(count());
  // Once FilterLoad has succeeded, the filters are freed before the count is judged.
  release();
  // For example, 3 filters give 2, 4 or more give 1, and 0 to 2 give 0.
  if (filters == 3) return 2;
  return filters > 3 ? 1 : 0;
}

}  // namespace install

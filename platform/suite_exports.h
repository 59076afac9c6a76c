// The binary interface of the installed suite's own libraries, which the
// updater loads at run time: the control library's exports and the filter
// library's, with the signatures they are called with (plain C functions).
// The libraries themselves are the suite's (on the simulated machine, the
// simulated suite's).
#pragma once

#include <array>
#include <cstddef>

#include "platform/library.h"

namespace platform::suite {

// The exports as the updater calls them (plain C functions).
using TnctrlGetCommonPathFn = int(UPD_CDECL*)(char* buffer);  // buffer of 260 bytes
using TnctrlGetFolderFn = const char*(UPD_CDECL*)(int id);    // read-only, not to be freed
using FilterLoadFn = int(UPD_CDECL*)(const char* registryKey, const char* tempFolder);
using FiltersGetNumFn = int(UPD_CDECL*)();
using FilterFreeFn = void(UPD_CDECL*)();

// The control library's exports, in the order they are looked up.
inline constexpr std::array<const char*, 12> kControlExports = {
    "TNCtrl_Init",        "TNCtrl_mp3_Query",   "TNCtrl_mp3_Inc",         "TNCtrl_mp3_Enter",
    "TNCtrl_mp3_IsEnable", "TNCtrl_mpeg2_Query", "TNCtrl_GetFolder",       "TNCtrl_SetMyRootFolder",
    "TNCtrl_GetAppPath",  "TNCtrl_GetSharedPath", "TNCtrl_GetCommonPath", "TNCtrl_AppendExelink"};
// The one export a control library may lack.
inline constexpr std::size_t kOptionalControlExport = 4;  // "TNCtrl_mp3_IsEnable"

}  // namespace platform::suite

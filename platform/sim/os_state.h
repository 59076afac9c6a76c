// The simulated machine's Windows release and bitness: the version record
// that GetVersionExA reports, whether kernel32.dll offers the two Wow64
// functions, and whether the machine is a 64-bit Windows on which the
// updater, a 32-bit program, runs under Wow64 with file-system redirection.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_info.h"

namespace platform::sim {

class Machine;

struct OsState {
  // What GetVersionExA reports (its size member is ignored). A 32-bit
  // Windows 7 SP1 workstation unless set otherwise.
  OsVersionInfoEx version = {0, 6, 1, 7601, kVerPlatformWin32Nt, "Service Pack 1", 1, 0,
                             kVerSuiteSingleUserTs, kVerNtWorkstation, 0};
  // The system answers a 156-byte (extended) query: NT 4 SP6 and later.
  bool extendedRecord = true;
  // kernel32.dll exports "IsWow64Process" (XP SP2, Server 2003 and later).
  bool offersIsWow64Process = true;
  // kernel32.dll exports "Wow64EnableWow64FsRedirection" (Server 2003 SP1,
  // XP x64, Vista and later; not the 32-bit XP).
  bool offersWow64FsRedirection = true;
  // GetVersionExA fails for records of these sizes (fault injection).
  std::vector<Dword> failingQuerySizes;
  // A 64-bit Windows. Set only through MakeSixtyFourBit, which also builds
  // the Wow64 system folder and the file-system redirection.
  bool wow64 = false;
};

// Returns the system that Wine reports under one of its Windows version
// names ("win95", "win98", "winme", "nt351", "nt40", "win2k", "winxp",
// "winxp64", "win2003", "vista", "win2008", "win7", "win8", "win81",
// "win10"), as an un-manifested 32-bit program sees it (so "win81" and
// "win10" report 6.2, as Windows itself does to such a program), with the
// kernel32 exports that release has. nullopt for any other name. The result
// is 32-bit; MakeSixtyFourBit makes the machine 64-bit.
std::optional<OsState> OsStateNamed(std::string_view name);

// Gives the machine the release of state (version record, extended-record
// answer, kernel32 exports, query faults) and keeps its bitness. Returns the
// machine's state.
OsState& SetOs(Machine& machine, const OsState& state);

// Makes the machine a 64-bit Windows as a 32-bit program sees it: the
// SysWOW64 folder (beside the system folder) with a "drivers" folder, copies
// there of the 32-bit system libraries defined so far in the system folder
// (those left in the real system folder are 64-bit and cannot be loaded by
// the program, kernel32 aside, which the program has loaded already),
// the registry's 32-bit view (Wow6432Node, see registry_view.h),
// IsWow64Process answering true, and redirection of the system folder to
// SysWOW64 switched on (its documented exempt subfolders stay in place).
// Do it before placing files in the system folder: afterwards such files go
// where the program would put them (SysWOW64) unless a ScopedNativeView is open.
void MakeSixtyFourBit(Machine& machine);

// Returns the Wow64 system folder of a machine ("C:\Windows\SysWOW64").
std::string Wow64SystemFolder(const Machine& machine);

// Puts kernel32.dll into the machine's system folder (as the program sees it)
// with the Wow64 exports its OsState offers. The machine does it when built
// and whenever SetOs or MakeSixtyFourBit changes the exports.
void InstallKernel32(Machine& machine);

}  // namespace platform::sim

/*
 * Simulates which Windows release a program sees and the 64-bit extras of kernel32 on the current
 * machine. GetVersionExA copies the machine's OsState record into the caller's structure, checked
 * against that record's size rules. OsStateNamed builds a whole record from a named preset, and
 * SetOs swaps one in while keeping the machine's wow64 flag. MakeSixtyFourBit turns a 32-bit
 * machine into a 64-bit one by copying the system folder's libraries and programs into SysWOW64,
 * then marking the originals 64-bit and setting up redirection. SetOs and MakeSixtyFourBit both
 * end with InstallKernel32, which redefines kernel32.dll with the exports the current record
 * offers.
 */
#include "platform/sim/os_state.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "platform/error.h"
#include "platform/sim/machine.h"

namespace platform {

namespace {

// The pseudo handle of the calling process, as Windows gives it.
RawHandle CurrentProcessHandle() {
  // The all-ones handle value; SimIsWow64Process accepts only this handle.
  return reinterpret_cast<RawHandle>(static_cast<std::intptr_t>(-1));
}

// Error codes set only by the two kernel32 exports below.
constexpr Dword kErrorInvalidFunction = 1;
constexpr Dword kErrorNoAccess = 998;

}  // namespace

bool GetVersionExA(OsVersionInfoEx* info) {
  sim::Machine& m = sim::Current();
  if (!info) {
    SetLastError(err::kInvalidParameter);
    return false;
  }
  // The caller's size field picks the form: the short size fills only the base fields, and the
  // extended size also fills the service pack, suite and product fields.
  const Dword size = info->size;
  const bool extended = size == kOsVersionInfoExSize;
  // Any other size fails, and so does the extended size when the record has no extended form
  // (false in the win95 to nt351 presets), both with the insufficient-buffer error.
  if ((size != kOsVersionInfoSize && !extended) || (extended && !m.os.extendedRecord)) {
    SetLastError(err::kInsufficientBuffer);
    return false;
  }
  // A size listed here fails with invalid parameter even after passing the check above, so a
  // machine can make one form of the call fail.
  const auto& failing = m.os.failingQuerySizes;
  if (std::find(failing.begin(), failing.end(), size) != failing.end()) {
    SetLastError(err::kInvalidParameter);
    return false;
  }
  const OsVersionInfoEx& v = m.os.version;
  info->majorVersion = v.majorVersion;
  info->minorVersion = v.minorVersion;
  info->buildNumber = v.buildNumber;
  info->platformId = v.platformId;
  std::memcpy(info->csdVersion, v.csdVersion, sizeof info->csdVersion);
  // The whole array is copied, then its last byte is forced to zero, so the text stays terminated
  // even when the stored record fills the array.
  info->csdVersion[sizeof info->csdVersion - 1] = '\0';
  if (extended) {
    info->servicePackMajor = v.servicePackMajor;
    info->servicePackMinor = v.servicePackMinor;
    info->suiteMask = v.suiteMask;
    info->productType = v.productType;
    info->reserved = 0;
  }
  return true;
}

RawHandle GetCurrentProcess() { return CurrentProcessHandle(); }

}  // namespace platform

namespace platform::sim {

namespace {

// kernel32's IsWow64Process on the current machine.
int UPD_WINAPI SimIsWow64Process(RawHandle process, int* wow64) {
  // A null out-pointer fails before the handle is looked at.
  if (!wow64) {
    platform::SetLastError(kErrorNoAccess);
    return 0;
  }
  // A real process handle, even one for the same process, fails with invalid handle.
  if (process != CurrentProcessHandle()) {
    platform::SetLastError(err::kInvalidHandle);
    return 0;
  }
  *wow64 = Current().os.wow64 ? 1 : 0;
  return 1;
}

// kernel32's Wow64EnableWow64FsRedirection: fails on a 32-bit system as
// Windows (and Wine) do, with ERROR_INVALID_FUNCTION.
std::uint8_t UPD_WINAPI SimWow64EnableFsRedirection(std::uint8_t enable) {
  Machine& m = Current();
  if (!m.os.wow64) {
    platform::SetLastError(kErrorInvalidFunction);
    return 0;
  }
  // Any non-zero byte turns redirection on; the flag goes straight to the machine's file system.
  m.files.EnableRedirection(enable != 0);
  return 1;
}

template <class F>
FarProc Export(F f) {
  return reinterpret_cast<FarProc>(f);
}

// Only the functions the record offers are in the map, so a record without IsWow64Process gives a
// kernel32 that lacks that export.
std::map<std::string, FarProc> Kernel32Exports(const OsState& os) {
  std::map<std::string, FarProc> exports;
  if (os.offersIsWow64Process) exports["IsWow64Process"] = Export(&SimIsWow64Process);
  if (os.offersWow64FsRedirection)
    exports["Wow64EnableWow64FsRedirection"] = Export(&SimWow64EnableFsRedirection);
  return exports;
}

void DefineKernel32(Machine& m, const std::map<std::string, FarProc>& exports) {
  const std::string path = m.systemDirectory + "\\kernel32.dll";
  // A two-byte stub file is put there only when no file exists at the path; an existing file keeps
  // its bytes.
  if (const FsNode* node = m.files.Find(path); !node || node->directory)
    m.files.PutFile(path, {'M', 'Z'}, m.clock.NowFileTime());
  // Whichever kernel32 the program names, it gets the one it has loaded.
  m.libraries.Define(path, exports).sixtyFourBit = false;
}

// One row of kPresets: the name OsStateNamed matches, the version record, and three flags copied
// into OsState.
struct Preset {
  const char* name;
  OsVersionInfoEx version;
  bool extendedRecord;
  bool isWow64Process;
  bool fsRedirection;
};

// The values Wine 8 reports to an un-manifested 32-bit program for each of its
// version settings (checked under Wine), except "win7", for which Wine reports
// a server product type where Windows 7 reports a workstation.
const Preset kPresets[] = {
    {"win95", {0, 4, 0, 0x040003B6, kVerPlatformWin32Windows, "", 0, 0, 0, 0, 0}, false, false, false},
    {"win98", {0, 4, 10, 0x040A08AE, kVerPlatformWin32Windows, " A ", 0, 0, 0, 0, 0}, false, false, false},
    {"winme", {0, 4, 90, 0x045A0BB8, kVerPlatformWin32Windows, " ", 0, 0, 0, 0, 0}, false, false, false},
    {"nt351", {0, 3, 51, 1057, kVerPlatformWin32Nt, "Service Pack 5", 5, 0, 0, 1, 0}, false, false, false},
    {"nt40", {0, 4, 0, 1381, kVerPlatformWin32Nt, "Service Pack 6a", 6, 0, 0, 1, 0}, true, false, false},
    {"win2k", {0, 5, 0, 2195, kVerPlatformWin32Nt, "Service Pack 4", 4, 0, 0, 1, 0}, true, false, false},
    {"winxp", {0, 5, 1, 2600, kVerPlatformWin32Nt, "Service Pack 3", 3, 0, 0x0100, 1, 0}, true, true, false},
    {"winxp64", {0, 5, 2, 3790, kVerPlatformWin32Nt, "Service Pack 2", 2, 0, 0x0100, 1, 0}, true, true, true},
    {"win2003", {0, 5, 2, 3790, kVerPlatformWin32Nt, "Service Pack 2", 2, 0, 0x0100, 3, 0}, true, true, true},
    {"vista", {0, 6, 0, 6002, kVerPlatformWin32Nt, "Service Pack 2", 2, 0, 0x0100, 1, 0}, true, true, true},
    {"win2008", {0, 6, 0, 6002, kVerPlatformWin32Nt, "Service Pack 2", 2, 0, 0x0100, 3, 0}, true, true, true},
    {"win7", {0, 6, 1, 7601, kVerPlatformWin32Nt, "Service Pack 1", 1, 0, 0x0100, 1, 0}, true, true, true},
    {"win8", {0, 6, 2, 9200, kVerPlatformWin32Nt, "", 0, 0, 0x0100, 1, 0}, true, true, true},
    {"win81", {0, 6, 2, 9200, kVerPlatformWin32Nt, "", 0, 0, 0x0100, 1, 0}, true, true, true},
    {"win10", {0, 6, 2, 9200, kVerPlatformWin32Nt, "", 0, 0, 0x0100, 1, 0}, true, true, true},
};

}  // namespace

// The match is exact and case-sensitive; an unknown name gives nullopt, and every member the
// preset does not set keeps OsState's default.
std::optional<OsState> OsStateNamed(std::string_view name) {
  for (const Preset& p : kPresets) {
    if (name != p.name) continue;
    OsState state;
    state.version = p.version;
    state.extendedRecord = p.extendedRecord;
    state.offersIsWow64Process = p.isWow64Process;
    state.offersWow64FsRedirection = p.fsRedirection;
    return state;
  }
  return std::nullopt;
}

OsState& SetOs(Machine& machine, const OsState& state) {
  // The wow64 flag records whether MakeSixtyFourBit has already built SysWOW64 here, so it
  // survives the swap instead of taking the new record's value.
  const bool wow64 = machine.os.wow64;
  machine.os = state;
  machine.os.wow64 = wow64;
  InstallKernel32(machine);
  return machine.os;
}

std::string Wow64SystemFolder(const Machine& machine) {
  // Example: a system directory of C:\Windows\System32 gives C:\Windows\SysWOW64.
  return FileSystem::ParentOf(machine.systemDirectory) + "\\SysWOW64";
}

void MakeSixtyFourBit(Machine& machine) {
  // A second call does nothing, because the flag is set at the end.
  if (machine.os.wow64) return;
  FileSystem& files = machine.files;
  const FileTime now = machine.clock.NowFileTime();
  const std::string wow64 = Wow64SystemFolder(machine);
  files.MakeFolders(wow64 + "\\drivers", now);

  // The 32-bit copies of the system libraries defined so far.
  struct Copy {
    std::string path;
    std::vector<std::uint8_t> bytes;
    SimLibrary library;
  };
  // Copies are collected first and written only afterwards, so the library and file tables are not
  // changed while they are being walked.
  std::vector<Copy> copies;
  const auto system = files.Resolve(machine.systemDirectory);
  if (system) {
    const std::string prefix = FileSystem::KeyOf(*system) + "\\";
    for (const auto& [key, library] : machine.libraries.All()) {
      if (key.compare(0, prefix.size(), prefix) != 0) continue;
      auto node = files.Nodes().find(key);
      if (node == files.Nodes().end() || node->second.directory) continue;
      // The part of the path below the system folder is appended to SysWOW64, so
      // ...\System32\kernel32.dll becomes ...\SysWOW64\kernel32.dll.
      copies.push_back({wow64 + node->second.path.substr(system->size()), *node->second.data, library});
    }
  }
  for (Copy& c : copies) {
    files.PutFile(c.path, std::move(c.bytes), now);
    // The copy keeps the original's exports, attach hook and registration, so it behaves the same.
    SimLibrary& lib = machine.libraries.Define(c.path, c.library.exports);
    lib.onAttach = c.library.onAttach;
    lib.registration = c.library.registration;
  }
  // And of the system's programs: a 32-bit program that starts one runs the
  // 32-bit copy.
  std::vector<std::pair<std::string, SimProgram>> programs;
  if (system) {
    const std::string prefix = FileSystem::KeyOf(*system) + "\\";
    for (const auto& [key, program] : machine.programs.All()) {
      if (key.compare(0, prefix.size(), prefix) != 0) continue;
      auto node = files.Nodes().find(key);
      if (node == files.Nodes().end() || node->second.directory) continue;
      programs.push_back({wow64 + node->second.path.substr(system->size()), program});
    }
  }
  for (auto& [path, program] : programs) InstallProgram(machine, path, std::move(program));
  // What stays in the real system folder is 64-bit from now on.
  if (system) {
    const std::string prefix = FileSystem::KeyOf(*system) + "\\";
    for (auto& [key, library] : machine.libraries.All())
      if (key.compare(0, prefix.size(), prefix) == 0) library.sixtyFourBit = true;
  }

  // Folders under the system folder that are not redirected to SysWOW64.
  std::vector<std::string> exempt = {"catroot", "catroot2", "drivers\\etc", "logfiles", "spool"};
  const OsVersionInfoEx& v = machine.os.version;
  // From version 6.1 on, driverstore is exempt too; on 6.0 it is still redirected.
  if (v.majorVersion > 6 || (v.majorVersion == 6 && v.minorVersion >= 1))
    exempt.push_back("driverstore");  // redirected up to Vista and Server 2008
  files.SetUpWow64Redirection(machine.systemDirectory, wow64, std::move(exempt));
  // The flag is set before InstallKernel32 so that it also defines the copy in the real system
  // folder.
  machine.os.wow64 = true;
  InstallKernel32(machine);
}

void InstallKernel32(Machine& machine) {
  // The exports are worked out once from the record and given to both copies.
  const auto exports = Kernel32Exports(machine.os);
  DefineKernel32(machine, exports);
  if (machine.os.wow64) {
    // The 64-bit kernel32 in the real system folder: a 32-bit program that
    // names it with redirection off gets the one it already has loaded.
    ScopedNativeView native(machine.files);
    // The first call lands where the current file view resolves the system folder; the native view
    // makes this one reach the real folder.
    DefineKernel32(machine, exports);
  }
}

}  // namespace platform::sim

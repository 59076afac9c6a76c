// Facts about the running system: its version record, the current process and
// the Wow64 functions that kernel32.dll offers on the systems that have them.
#pragma once

#include <cstdint>

#include "platform/library.h"
#include "platform/types.h"

namespace platform {

// Platform ids of the version record.
inline constexpr Dword kVerPlatformWin32s = 0;
inline constexpr Dword kVerPlatformWin32Windows = 1;  // the 9x family
inline constexpr Dword kVerPlatformWin32Nt = 2;

// Suite-mask bits and product types of the extended version record.
inline constexpr Word kVerSuiteEnterprise = 0x0002;
inline constexpr Word kVerSuiteDatacenter = 0x0080;
inline constexpr Word kVerSuiteSingleUserTs = 0x0100;
inline constexpr Word kVerSuitePersonal = 0x0200;
inline constexpr Word kVerSuiteBlade = 0x0400;
inline constexpr std::uint8_t kVerNtWorkstation = 1;
inline constexpr std::uint8_t kVerNtServer = 3;

// The two sizes GetVersionExA accepts: the plain record ends after
// csdVersion, the extended one carries the service pack, suite and product.
inline constexpr Dword kOsVersionInfoSize = 148;
inline constexpr Dword kOsVersionInfoExSize = 156;

// The system's extended version record, byte for byte. The caller sets size
// to one of the two sizes above; a plain query leaves the extended members
// as they were.
struct OsVersionInfoEx {
  Dword size = 0;
  Dword majorVersion = 0;
  Dword minorVersion = 0;
  Dword buildNumber = 0;  // on the 9x family only the low 16 bits are the build
  Dword platformId = 0;
  char csdVersion[128] = {};
  Word servicePackMajor = 0;
  Word servicePackMinor = 0;
  Word suiteMask = 0;
  std::uint8_t productType = 0;
  std::uint8_t reserved = 0;
};
static_assert(sizeof(OsVersionInfoEx) == kOsVersionInfoExSize);

// Fills *info as far as info->size asks (148 or 156 bytes); false with
// err::kInsufficientBuffer for any other size, or when the system does not
// answer the extended record.
bool GetVersionExA(OsVersionInfoEx* info);

// Returns the pseudo handle that stands for the calling process.
RawHandle GetCurrentProcess();

// kernel32's "IsWow64Process": stores nonzero in *wow64 when process is a
// 32-bit process on a 64-bit system; returns nonzero on success.
using IsWow64ProcessFn = int(UPD_WINAPI*)(RawHandle process, int* wow64);
// kernel32's "Wow64EnableWow64FsRedirection": switches the calling thread's
// file-system redirection on (nonzero) or off; returns nonzero on success
// (zero on a system that is not 64-bit).
using Wow64EnableWow64FsRedirectionFn = std::uint8_t(UPD_WINAPI*)(std::uint8_t enable);

}  // namespace platform

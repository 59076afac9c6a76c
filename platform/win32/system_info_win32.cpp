/*
 * Exposes the system's version query and the current-process handle. The compile-time checks match
 * the portable version record, platform ids, suite flags and product types to the system's, field
 * by field. That match is what lets the record go to the system through a plain pointer cast.
 */
#include <cstddef>

#include "platform/system_info.h"
#include "platform/win32/windows_support.h"

namespace platform {

// Our record is handed to the system as it is, so its layout must be the system's.
static_assert(sizeof(OsVersionInfoEx) == sizeof(OSVERSIONINFOEXA));
// kOsVersionInfoSize must equal the shorter OSVERSIONINFOA, the record whose fields the longer one
// begins with.
static_assert(sizeof(OSVERSIONINFOA) == kOsVersionInfoSize);
static_assert(offsetof(OsVersionInfoEx, majorVersion) == offsetof(OSVERSIONINFOEXA, dwMajorVersion));
static_assert(offsetof(OsVersionInfoEx, buildNumber) == offsetof(OSVERSIONINFOEXA, dwBuildNumber));
static_assert(offsetof(OsVersionInfoEx, platformId) == offsetof(OSVERSIONINFOEXA, dwPlatformId));
static_assert(offsetof(OsVersionInfoEx, csdVersion) == offsetof(OSVERSIONINFOEXA, szCSDVersion));
static_assert(offsetof(OsVersionInfoEx, servicePackMajor) ==
              offsetof(OSVERSIONINFOEXA, wServicePackMajor));
static_assert(offsetof(OsVersionInfoEx, suiteMask) == offsetof(OSVERSIONINFOEXA, wSuiteMask));
static_assert(offsetof(OsVersionInfoEx, productType) == offsetof(OSVERSIONINFOEXA, wProductType));
static_assert(offsetof(OsVersionInfoEx, reserved) == offsetof(OSVERSIONINFOEXA, wReserved));
static_assert(kVerPlatformWin32s == VER_PLATFORM_WIN32s &&
              kVerPlatformWin32Windows == VER_PLATFORM_WIN32_WINDOWS &&
              kVerPlatformWin32Nt == VER_PLATFORM_WIN32_NT);
static_assert(kVerSuiteEnterprise == VER_SUITE_ENTERPRISE &&
              kVerSuiteDatacenter == VER_SUITE_DATACENTER &&
              kVerSuiteSingleUserTs == VER_SUITE_SINGLEUSERTS &&
              kVerSuitePersonal == VER_SUITE_PERSONAL && kVerSuiteBlade == VER_SUITE_BLADE);
static_assert(kVerNtWorkstation == VER_NT_WORKSTATION && kVerNtServer == VER_NT_SERVER);

bool GetVersionExA(OsVersionInfoEx* info) {
  // A null record is refused before the system call, with ERROR_INVALID_PARAMETER set as the last
  // error, so callers read this failure the same way as a system failure.
  if (!info) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // The cast to the shorter record type matches the system's signature; the system reads the size
  // field the caller set to decide how much of the record to fill.
  return ::GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(info)) != FALSE;
}

// Returns the system's pseudo-handle for the calling process, which needs no closing.
RawHandle GetCurrentProcess() { return ::GetCurrentProcess(); }

}  // namespace platform

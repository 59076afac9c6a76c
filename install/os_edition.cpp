/*
 * Reads the system's version record and, for NT 5.2 and later, asks whether the process runs under
 * Wow64. It then maps the record to a numeric edition code by platform, major and minor version,
 * suite mask and product type. Edition codes fold into the coarse platform classes, and when
 * detection failed the class falls back to a plain NT-or-not query. The classifiers are pure; only
 * QueryVersion, RunsUnderWow64 and IsNtPlatform call the system.
 */
#include "install/os_edition.h"

#include "install/wow64_api.h"

namespace install {

using platform::OsVersionInfoEx;

namespace {

// The editions of NT 5.0 (2000): servers by suite, then the workstation.
std::int32_t Nt50Edition(const OsVersionInfoEx& r) {
  // The workstation test comes first, so a workstation's suite bits never pick a server edition.
  if (r.productType == platform::kVerNtWorkstation) return 11;
  if (r.suiteMask & platform::kVerSuiteDatacenter) return 8;
  if (r.suiteMask & platform::kVerSuiteEnterprise) return 9;
  return 10;
}

// The editions of NT 5.2 (Server 2003, XP x64).
std::int32_t Nt52Edition(const OsVersionInfoEx& r, bool wow64) {
  if (wow64) return r.productType == platform::kVerNtWorkstation ? 19 : 18;
  if (r.suiteMask & platform::kVerSuiteDatacenter) return 14;
  if (r.suiteMask & platform::kVerSuiteEnterprise) return 15;
  // This is an equality test, not a bit test: a mask with the blade bit plus any other bit falls
  // through to 17.
  if (r.suiteMask == platform::kVerSuiteBlade) return 16;
  return 17;
}

EditionVerdict Yes(std::int32_t edition) { return {true, edition}; }
constexpr EditionVerdict kNo{false, kEditionUnknown};

// The 9x family: only the low 16 bits of the build number are the build.
EditionVerdict Classify9x(const OsVersionInfoEx& r) {
  // Example: buildNumber 0x040003B6 keeps 0x03B6 = 950 and gives edition 0.
  const unsigned build = r.buildNumber & 0xFFFFu;
  switch (r.minorVersion) {
    case 0:
      if (build == 950) return Yes(0);
      // Builds 951 through 1000, and those below 950, are not classified, so DetectOsEdition fails
      // for them.
      return build > 1000 ? Yes(1) : kNo;
    case 10:
      if (build == 1998) return Yes(2);
      return build > 1998 ? Yes(3) : kNo;
    case 90:
      return Yes(4);
    default:
      // An unknown 9x minor version still succeeds, with the unknown code; PlatformClassOfEdition
      // later makes it Unsupported.
      return Yes(kEditionUnknown);
  }
}

EditionVerdict ClassifyNt(const OsVersionInfoEx& r, bool wow64) {
  switch (r.majorVersion) {
    case 3:
      return Yes(6);
    case 4:
      return Yes(7);
    case 5:
      switch (r.minorVersion) {
        case 0:
          return Yes(Nt50Edition(r));
        case 1:
          return Yes((r.suiteMask & platform::kVerSuitePersonal) ? 12 : 13);
        case 2:
          return Yes(Nt52Edition(r, wow64));
        default:
          // NT 5.3 and higher minors under major 5 are not classified.
          return kNo;
      }
    default:
      // Major 6 and every later NT release: Vista and later.
      if (r.majorVersion >= 6) return Yes(wow64 ? 21 : 20);
      return kNo;
  }
}

// Queries the version record with the given size; false when the call fails.
bool QueryVersion(OsVersionInfoEx* record, platform::Dword size) {
  // The size field must be set before the call, because the system reads it to tell the plain
  // record from the extended one.
  record->size = size;
  return platform::GetVersionExA(record);
}

// The Wow64 test: kernel32 offers both functions and says this process is
// a 32-bit process on a 64-bit system.
bool RunsUnderWow64() {
  Wow64Api api;
  if (!api.Load("kernel32.dll")) return false;
  int wow64 = 0;
  return api.QueryIsWow64(platform::GetCurrentProcess(), &wow64) && wow64 != 0;
}

}  // namespace

bool NeedsWow64Test(const OsVersionInfoEx& r) {
  if (r.platformId != platform::kVerPlatformWin32Nt) return false;
  return r.majorVersion > 5 || (r.majorVersion == 5 && r.minorVersion == 2);
}

EditionVerdict ClassifyEdition(const OsVersionInfoEx& record, bool wow64) {
  switch (record.platformId) {
    case platform::kVerPlatformWin32s:
      return Yes(5);
    case platform::kVerPlatformWin32Windows:
      return Classify9x(record);
    case platform::kVerPlatformWin32Nt:
      return ClassifyNt(record, wow64);
    default:
      return Yes(kEditionUnknown);
  }
}

PlatformClass PlatformClassOfEdition(std::int32_t edition) {
  if (edition >= 0 && edition <= 4) return PlatformClass::Win9x;
  // Codes 5, 6 and 7 (Win32s, NT 3, NT 4) fall into no range and end as Unsupported, like 22.
  if (edition >= 8 && edition <= 17) return PlatformClass::Nt5x86;
  if (edition == 18 || edition == 19) return PlatformClass::Nt5x64;
  if (edition == 20) return PlatformClass::Nt6x86;
  if (edition == 21) return PlatformClass::Nt6x64;
  return PlatformClass::Unsupported;
}

PlatformClass ResolvePlatformClass(bool osDetected, std::int32_t edition, bool ntPlatform) {
  if (!osDetected) return ntPlatform ? PlatformClass::Nt5x86 : PlatformClass::Win9x;
  return PlatformClassOfEdition(edition);
}

bool DetectOsEdition(OsEdition* os) {
  if (!os) return false;
  *os = OsEdition{};
  if (!QueryVersion(&os->version, platform::kOsVersionInfoSize)) return false;
  // The extended query runs only on NT 4 and later. If it fails, detection fails even though the
  // plain query succeeded.
  if (os->version.platformId == platform::kVerPlatformWin32Nt && os->version.majorVersion >= 4 &&
      !QueryVersion(&os->version, platform::kOsVersionInfoExSize))
    return false;
  // Short-circuit: kernel32 is loaded for the Wow64 test only when the record's edition depends on
  // it.
  const bool wow64 = NeedsWow64Test(os->version) && RunsUnderWow64();
  const EditionVerdict verdict = ClassifyEdition(os->version, wow64);
  if (!verdict.classified) return false;
  os->edition = verdict.edition;
  return true;
}

PlatformClass GetPlatformClass(const OsEdition& os, bool osDetected) {
  // The fallback asks the system only when it is needed.
  return ResolvePlatformClass(osDetected, os.edition, !osDetected && IsNtPlatform());
}

bool IsNtPlatform() {
  OsVersionInfoEx record;
  return QueryVersion(&record, platform::kOsVersionInfoSize) &&
         record.platformId == platform::kVerPlatformWin32Nt;
}

bool Is64BitSystem(PlatformClass c) {
  return c == PlatformClass::Nt5x64 || c == PlatformClass::Nt6x64;
}

bool IsVistaOrLater(PlatformClass c) {
  return c == PlatformClass::Nt6x86 || c == PlatformClass::Nt6x64;
}

}  // namespace install

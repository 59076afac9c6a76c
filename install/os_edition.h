// Which Windows the updater runs on: the fine-grained edition code read from
// the system's version record, and the coarse platform class that group
// selection, target folders and deferred installs test.
#pragma once

#include <cstdint>

#include "platform/system_info.h"

namespace install {

// The coarse classes every other part tests. A 64-bit system is Nt5x64 or
// Nt6x64; Vista and later are Nt6x86 or Nt6x64.
enum class PlatformClass : std::int32_t {
  Unsupported = 0,
  Win9x = 1,
  Nt5x86 = 2,
  Nt5x64 = 3,
  Nt6x86 = 4,
  Nt6x64 = 5,
};

// Edition codes 0..22 (0 Windows 95 ... 21 Vista and later 64-bit); 22 is
// "unknown", the value before detection and for systems no row matches.
inline constexpr std::int32_t kEditionUnknown = 22;

// The system's version record as detection read it, and its edition code.
struct OsEdition {
  platform::OsVersionInfoEx version;
  std::int32_t edition = kEditionUnknown;
};

// The outcome of classifying one version record.
struct EditionVerdict {
  bool classified = false;  // false: a record the tables do not handle
  std::int32_t edition = kEditionUnknown;
};

// true when the edition of record depends on whether the process runs under
// Wow64 (NT 5.2 and NT 6 or later), so detection must ask.
bool NeedsWow64Test(const platform::OsVersionInfoEx& record);

// Classifies a version record by the edition table; wow64 is the answer of
// the Wow64 test (ignored unless NeedsWow64Test). Pure: no platform call.
// An NT system with a major version above 6 is classified as major 6, so a
// release newer than the tables is treated as Vista and later.
EditionVerdict ClassifyEdition(const platform::OsVersionInfoEx& record, bool wow64);

// Returns the class of an edition code; codes outside 0..21 are Unsupported.
PlatformClass PlatformClassOfEdition(std::int32_t edition);

// Returns the class when detection succeeded (by edition), else the
// fallback: Nt5x86 on an NT platform, Win9x otherwise. Pure.
PlatformClass ResolvePlatformClass(bool osDetected, std::int32_t edition, bool ntPlatform);

// Reads the system's version record (plain, then extended on NT 4 and
// later), runs the Wow64 test where the edition needs it, and fills *os.
// Returns false when a version query fails or the record is not handled
// (the edition then stays unknown); *os is reset first in every case.
bool DetectOsEdition(OsEdition* os);

// Returns the class of a detected edition, or the fallback when detection
// failed (which asks the system whether it is NT).
PlatformClass GetPlatformClass(const OsEdition& os, bool osDetected);

// true when a plain version query succeeds and reports the NT platform.
bool IsNtPlatform();

// true for the 64-bit classes (Nt5x64, Nt6x64).
bool Is64BitSystem(PlatformClass platformClass);
// true for Vista and later (Nt6x86, Nt6x64).
bool IsVistaOrLater(PlatformClass platformClass);

}  // namespace install

/*
 * Maps a version record to a Wine version name: first by platform id, then for NT by major and
 * minor version.
 */
#include "platform/sim/wine_version.h"

namespace platform::sim {

std::string WineVersionFor(const OsVersionInfoEx& v) {
  if (v.platformId == kVerPlatformWin32s) return "win31";
  if (v.platformId == kVerPlatformWin32Windows) {
    // The 9x family splits on minor version alone: 4.10 gives win98 and 4.90 gives winme.
    if (v.minorVersion < 10) return "win95";
    return v.minorVersion < 90 ? "win98" : "winme";
  }
  const bool workstation = v.productType == kVerNtWorkstation;
  switch (v.majorVersion) {
    case 0:
    case 1:
    case 2:
    case 3:
      return "nt351";
    case 4:
      return "nt40";
    case 5:
      if (v.minorVersion == 0) return "win2k";
      if (v.minorVersion == 1) return "winxp";
      // Covers 5.2 and any higher minor.
      return workstation ? "winxp64" : "win2003";
    case 6:
      if (v.minorVersion == 0) return workstation ? "vista" : "win2008";
      if (v.minorVersion == 1) return workstation ? "win7" : "win2008r2";
      // Any 6.x from 6.2 upward, and any major above 6, lands here.
      return "win10";
    default:
      return "win10";
  }
}

}  // namespace platform::sim

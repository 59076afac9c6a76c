// Which of Wine's Windows version settings stands for a machine's version
// record, so that a Wine prefix made from a machine folder shows the updater
// the same Windows release as the simulation does.
#pragma once

#include <string>

#include "platform/system_info.h"

namespace platform::sim {

// Returns the Wine version name (the "Version" value under
// HKEY_CURRENT_USER\Software\Wine) for a version record: the 9x family by
// minor version (win95, win98, winme), Win32s as win31, NT by release
// (nt351, nt40, win2k, winxp; 5.2 is winxp64 for a workstation and win2003
// otherwise; 6.0 vista or win2008, 6.1 win7 or win2008r2 by product type).
// Any later NT becomes win10: Wine reports 6.2 build 9200 for win8, win81
// and win10 alike to a program without a manifest, as Windows does, so they
// cannot be told apart by the record.
std::string WineVersionFor(const OsVersionInfoEx& version);

}  // namespace platform::sim

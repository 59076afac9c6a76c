// Whether the suite's 64-bit disc driver is already in the system folder:
// found once per process and kept, so every engine sees the same answer.
#pragma once

#include <cstdint>

#include "install/os_edition.h"

namespace install {

enum class DriverFileState : std::int32_t {
  Unknown = 0,          // not determined yet (or the system folder was not known)
  NotSixtyFourBit = 1,  // a 32-bit system: the driver question does not arise
  Present = 2,          // 64-bit and "drivers\cdrnvdrv.sys" is in the system folder
  Absent = 3,           // 64-bit and that file is missing
};

// The driver file looked for, relative to the system folder.
inline constexpr const char* kDriverFileInSystemFolder = "drivers\\cdrnvdrv.sys";

// Returns the process's driver-file state, finding it on the first call that
// can: a 32-bit class gives NotSixtyFourBit without touching the file
// system; a 64-bit class looks for the file in the real (unredirected)
// system folder. An unknown system folder gives Unknown and is asked again
// on the next call; any other answer is kept for the life of the process.
DriverFileState GetDriverFileState(PlatformClass platformClass);

// Forgets the kept state, so that a test can start as a new process would.
void ResetDriverFileState();

}  // namespace install

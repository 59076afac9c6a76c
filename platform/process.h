// The running process: its command line and the passing of time.
#pragma once

#include "platform/types.h"

namespace platform {

// Returns the whole command line of the process: the program's path as it was
// started, followed by the arguments. Never null on Windows; the simulation
// gives what the machine was told.
const char* GetCommandLineA();
// Suspends the thread for ms milliseconds (the simulation advances its clock).
void Sleep(Dword ms);
// Returns milliseconds since the system started.
Dword GetTickCount();

}  // namespace platform

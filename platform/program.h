// The program's body, which the application provides and each backend's
// entry point (WinMain on Windows, a simulated start elsewhere) runs.
#pragma once

namespace platform {

// Runs the program to its end; returns the process exit code.
int ProgramMain();

}  // namespace platform

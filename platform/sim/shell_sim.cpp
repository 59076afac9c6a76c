/*
 * Passes ShellExecuteA to the current simulated machine's program starter, turning null strings
 * into empty ones; the owner window is not used.
 */
#include "platform/shell.h"
#include "platform/sim/machine.h"

namespace platform {

std::intptr_t ShellExecuteA(WindowHandle owner, const char* operation, const char* file,
                            const char* parameters, const char* directory, int showCommand) {
  return sim::StartProgram(sim::Current(), operation, file ? file : "",
                           parameters ? parameters : "", directory ? directory : "", showCommand);
}

}  // namespace platform

/*
 * Picks the run mode from the raw process command line by looking only at its last two bytes.
 */
#include "app/run_mode.h"

#include <cstring>

#include "platform/process.h"

namespace app {

RunMode RunModeOf(const char* commandLine) {
  if (!commandLine) return RunMode::Normal;
  const std::size_t length = std::strlen(commandLine);
  // A command line of exactly "/r" stays Normal, because more than two bytes are required.
  if (length <= 2) return RunMode::Normal;
  if (commandLine[length - 1] == 'r' && commandLine[length - 2] == '/') return RunMode::Resume;
  return RunMode::Normal;
}

RunMode GetRunMode() { return RunModeOf(platform::GetCommandLineA()); }

}  // namespace app

// How the process was started: by the user, or to resume after a restart.
#pragma once

namespace app {

enum class RunMode {
  Normal,  // the user starts the run with the Start button
  Resume,  // "/r" ends the command line: the run starts by itself, unattended
};

// Returns the mode that a whole process command line selects: Resume exactly
// when it is longer than two bytes and its last two bytes are "/r". Nothing
// else is looked at: no splitting into arguments, no trimming, no case folding.
RunMode RunModeOf(const char* commandLine);

// Returns the mode of this process, from its command line.
RunMode GetRunMode();

}  // namespace app

// Restarting the simulated machine: what the program asked for and what a
// restart did.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace platform::sim {

// A shutdown or restart that a program asked for with ExitWindowsEx.
struct RestartRequest {
  unsigned flags = 0;  // ewx:: flags as given
  Dword reason = 0;
  std::uint64_t timeMs = 0;  // virtual time of the request
};

// What Machine::Restart did.
struct RestartOutcome {
  // The command lines of the RunOnce values that were run, in order.
  std::vector<std::string> ranOnce;
  // The command lines of the Run values that were run at the logon.
  std::vector<std::string> ranAtLogon;
  // When a RunOnce or Run value starts the updater itself: the command line
  // it must be started again with (Machine::commandLine is set to it).
  std::optional<std::string> updaterCommandLine;
};

}  // namespace platform::sim

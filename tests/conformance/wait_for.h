// Waiting for what another program does: under Windows it runs on its own
// time, in the simulation on the machine's clock; the same polling loop
// waits for both.
#pragma once

#include <functional>

#include "platform/process.h"

namespace conformance {

// Polls condition every stepMs, at most tries times; true once it holds.
inline bool WaitFor(const std::function<bool()>& condition, int tries = 100,
                    platform::Dword stepMs = 100) {
  for (int i = 0; i < tries; ++i) {
    if (condition()) return true;
    platform::Sleep(stepMs);
  }
  return condition();
}

}  // namespace conformance

// Tests that start other programs and wait for what they do: under Windows
// those run on their own time, in the simulation on the machine's clock; the
// same polling loop waits for both.
#pragma once

#include <functional>

#include "platform/process.h"
#include "tests/conformance/support.h"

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

// A test on the system the environment names (PrepareSystemUnderTest), so
// that a 64-bit Wine prefix is met by a 64-bit simulated machine.
class OtherProgramsTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    PrepareSystemUnderTest();
  }
};

}  // namespace conformance

// A fresh simulated machine for each host test, current while the test runs,
// whose program module is the built updater (so it carries the real resources).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/machine.h"

namespace testsupport {

// The built updater executable (VARIRIDA_IMAGE overrides the default).
std::string UpdaterImagePath();
// Its bytes, read once per process; empty when it is missing.
const std::vector<std::uint8_t>& UpdaterImage();
// Reads a host file whole; empty when it cannot be read.
std::vector<std::uint8_t> ReadHostFile(const std::string& path);
// Writes a host file whole; true on success.
bool WriteHostFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
// The folder of the package files that the updater embeds.
std::string PackageDir();

class SimMachineTest : public ::testing::Test {
 protected:
  SimMachineTest();
  void SetUp() override;

  platform::sim::Machine machine;

 private:
  platform::sim::ScopedMachine scope_;
};

}  // namespace testsupport

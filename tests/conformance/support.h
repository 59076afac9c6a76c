// What the platform conformance tests need from the backend they run on: a
// fresh machine per test (the simulation) or the real one (Windows or Wine),
// a scratch folder, host files, and processes started with a given command line.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/run_mode.h"

namespace conformance {

// "sim" or "win32".
const char* BackendName();

// The folder of the package files that the executable embeds, on the host.
std::string PackageDir();
// Reads a file of the host (Linux) file system; empty when it cannot be read.
std::vector<std::uint8_t> ReadHostFile(const std::string& hostPath);

// Starts a new process of the backend with exactly commandLine as its
// command line and returns the run mode that process reports.
app::RunMode RunModeOfProcess(const std::string& commandLine);

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Returns a new empty folder under the temporary folder, ending in "\";
  // it and what the test tracks in it are removed at tear-down.
  std::string Scratch();
  // Remembers a file to delete at tear-down.
  void Track(const std::string& path) { tracked_.push_back(path); }
  // Creates path with content through the platform; true on success.
  bool WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& content);
  // Reads a whole file through the platform; empty on failure.
  std::vector<std::uint8_t> ReadFileBytes(const std::string& path);

 private:
  std::vector<std::string> folders_;
  std::vector<std::string> tracked_;
};

// Backend hooks behind PlatformTest.
void BackendSetUp();
void BackendTearDown();

}  // namespace conformance

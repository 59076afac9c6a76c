// A registry key of its own for each test, under
// root\Software\VariridaUpdateTests, removed with everything below it when
// the test ends, so that tests on the real registry leave nothing behind.
#pragma once

#include <string>

#include "platform/registry.h"

namespace conformance {

// The key under which the tests make their keys.
inline constexpr const char* kTestsKey = "Software\\VariridaUpdateTests";

// Deletes the key at path under root and every key below it; returns the
// result of deleting the key itself.
platform::Dword DeleteKeyTree(platform::Hkey root, const std::string& path);

class ScratchKey {
 public:
  // Creates root\Software\VariridaUpdateTests\name and opens it with every right.
  ScratchKey(platform::Hkey root, const std::string& name);
  ~ScratchKey();
  ScratchKey(const ScratchKey&) = delete;
  ScratchKey& operator=(const ScratchKey&) = delete;

  // true when the key was created.
  bool ok() const { return key_.IsValid(); }
  // Returns the key's path under its root.
  const std::string& path() const { return path_; }
  // Returns the open key.
  platform::Hkey get() const { return key_.Get(); }

 private:
  platform::Hkey root_;
  std::string path_;
  platform::KeyHandle key_;
};

// Returns a name no other run of the tests uses at the same time: the last
// level of a fresh scratch folder such as "C:\...\Temp\upd1A2B.tmp\".
std::string UniqueNameFrom(const std::string& scratchFolder);

}  // namespace conformance

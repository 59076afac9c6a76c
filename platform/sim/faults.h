// Planned failures of the simulated machine's operations, so that a test can
// make one step of a longer operation fail (the third MoveFileA, every
// GetTempFileNameA from now on) and see what the code under test leaves.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace platform::sim {

class Faults {
 public:
  // From now on, lets the next `skip` calls of operation succeed, then makes
  // `count` calls fail with error (count below 0: every later call).
  // Operations are named as the platform calls ("MoveFileA", "WriteFile",
  // "GetTempFileNameA", "CreateFileA", "LZCopy", "GetDiskFreeSpaceExA").
  void FailAfter(const std::string& operation, int skip, int count = 1, Dword error = 5 /* access denied */);
  // Counts a call of operation; returns the error it must fail with, or 0
  // when it goes ahead.
  Dword Check(std::string_view operation);
  // Returns how many calls of operation were counted.
  int Calls(std::string_view operation) const;
  // Forgets every plan (the counts stay).
  void Clear() { plans_.clear(); }

 private:
  struct Plan {
    int from = 0;  // the first failing call, counted from 1
    int count = 0;
    Dword error = 0;
  };
  std::map<std::string, Plan, std::less<>> plans_;
  std::map<std::string, int, std::less<>> calls_;
};

}  // namespace platform::sim

/*
 * Counts every named operation's calls in calls_ and keeps at most one failure plan per operation
 * in plans_. Check both counts a call and decides from that count whether it fails.
 */
#include "platform/sim/faults.h"

namespace platform::sim {

void Faults::FailAfter(const std::string& operation, int skip, int count, Dword error) {
  // Replaces any earlier plan. With 3 calls counted and skip 1, from is 5: call 4 succeeds and
  // call 5 onward fails.
  plans_[operation] = Plan{Calls(operation) + skip + 1, count, error};
}

Dword Faults::Check(std::string_view operation) {
  auto counted = calls_.find(operation);
  if (counted == calls_.end()) counted = calls_.emplace(std::string(operation), 0).first;
  const int call = ++counted->second;
  const auto plan = plans_.find(operation);
  if (plan == plans_.end()) return 0;
  const Plan& p = plan->second;
  // A negative count never closes the range.
  if (call < p.from || (p.count >= 0 && call >= p.from + p.count)) return 0;
  return p.error;
}

int Faults::Calls(std::string_view operation) const {
  const auto it = calls_.find(operation);
  return it == calls_.end() ? 0 : it->second;
}

}  // namespace platform::sim

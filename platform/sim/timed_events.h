// Things that happen on the simulated machine at a set virtual time: a
// window that closes some time after it was asked to, a service that goes
// away seconds after its setup program ran, a program that lets go of a file
// when it ends. The machine fires them as Sleep moves its clock past them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::sim {

class Machine;

// What a timed event does when its time comes.
using TimedAction = std::function<void(Machine&)>;

// One pending event, as the machine shows it.
struct PendingEvent {
  std::uint64_t id = 0;
  std::uint64_t atMs = 0;  // virtual time at which it fires
  std::string what;        // for people: "close window NvLantern", ...
};

// The machine's pending events, in the order they fire: by time, and events
// of the same time in the order they were scheduled.
class TimedEvents {
 public:
  // Schedules action for virtual time atMs; returns its id (never 0).
  std::uint64_t At(std::uint64_t atMs, std::string what, TimedAction action);
  // Drops a pending event; false when it has fired or never existed.
  bool Cancel(std::uint64_t id);
  // Drops every pending event.
  void Clear() { pending_.clear(); }
  // Removes and returns the first event due at or before limitMs (its time
  // and action), or nullopt when none is due.
  std::optional<std::pair<PendingEvent, TimedAction>> TakeDue(std::uint64_t limitMs);
  // Returns the pending events in firing order.
  std::vector<PendingEvent> Pending() const;

 private:
  struct Entry {
    PendingEvent event;
    TimedAction action;
  };
  std::map<std::pair<std::uint64_t, std::uint64_t>, Entry> pending_;  // by (time, id)
  std::uint64_t nextId_ = 1;
};

}  // namespace platform::sim

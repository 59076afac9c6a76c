/*
 * Keeps scheduled actions in a map keyed by (time, id), so map order is firing order. Ids only
 * increase, so they break ties by scheduling order.
 */
#include "platform/sim/timed_events.h"

namespace platform::sim {

std::uint64_t TimedEvents::At(std::uint64_t atMs, std::string what, TimedAction action) {
  const std::uint64_t id = nextId_++;
  pending_.emplace(std::make_pair(atMs, id),
                   Entry{PendingEvent{id, atMs, std::move(what)}, std::move(action)});
  return id;
}

// A linear search, because the map is keyed by time first, not by id.
bool TimedEvents::Cancel(std::uint64_t id) {
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (it->second.event.id == id) {
      pending_.erase(it);
      return true;
    }
  }
  return false;
}

std::optional<std::pair<PendingEvent, TimedAction>> TimedEvents::TakeDue(std::uint64_t limitMs) {
  if (pending_.empty() || pending_.begin()->first.first > limitMs) return std::nullopt;
  // extract moves the entry out of the map, so the event and action are moved into the result
  // rather than copied.
  auto node = pending_.extract(pending_.begin());
  return std::make_pair(std::move(node.mapped().event), std::move(node.mapped().action));
}

std::vector<PendingEvent> TimedEvents::Pending() const {
  std::vector<PendingEvent> out;
  for (const auto& [key, entry] : pending_) out.push_back(entry.event);
  return out;
}

}  // namespace platform::sim

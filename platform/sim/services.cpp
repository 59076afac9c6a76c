/*
 * Service table lookups plus the machine-level calls that install, restart and remove services,
 * keeping each running service's file hold in step with the list. Names are matched through
 * formats::SameName. Handle values are numbered in steps of four from nextHandle_ and kept in a
 * map until removed. InstallService and RestartServices take a fresh hold for each running service
 * that has a program file; RemoveService releases it.
 */
#include "platform/sim/services.h"

#include "formats/name_fold.h"
#include "platform/sim/file_holds.h"
#include "platform/sim/machine.h"

namespace platform::sim {

SimService* ServiceTable::Find(const std::string& name) {
  for (auto& s : services_)
    if (formats::SameName(s.name, name)) return &s;
  return nullptr;
}

const SimService* ServiceTable::Find(const std::string& name) const {
  for (const auto& s : services_)
    if (formats::SameName(s.name, name)) return &s;
  return nullptr;
}

std::uintptr_t ServiceTable::AddHandle(OpenHandle handle) {
  // Values are never reused: 0x5C000, then 0x5C004, and so on, even after handles close.
  const std::uintptr_t value = nextHandle_;
  nextHandle_ += 4;
  handles_.emplace(value, std::move(handle));
  return value;
}

const ServiceTable::OpenHandle* ServiceTable::FindHandle(std::uintptr_t value) const {
  auto it = handles_.find(value);
  return it == handles_.end() ? nullptr : &it->second;
}

bool InstallService(Machine& machine, SimService service) {
  // An empty name or one already installed under any spelling SameName accepts is refused.
  if (service.name.empty() || machine.services.Find(service.name)) return false;
  // Any hold passed in by the caller is discarded; only a hold taken here is kept.
  service.binaryHold = 0;
  if (service.running && !service.binaryPath.empty())
    service.binaryHold = HoldFile(machine, service.binaryPath, kGenericRead, kFileShareRead);
  machine.Record(event::kService, {{"name", service.name},
                                   {"binary", service.binaryPath},
                                   {"action", "installed"}});
  machine.services.services_.push_back(std::move(service));
  return true;
}

void RestartServices(Machine& machine) {
  for (SimService& s : machine.services.services_) {
    // Reset without ReleaseFile, relying on Restart having already released every external file
    // hold.
    s.binaryHold = 0;
    if (s.running && !s.binaryPath.empty())
      s.binaryHold = HoldFile(machine, s.binaryPath, kGenericRead, kFileShareRead);
  }
}

bool RemoveService(Machine& machine, const std::string& name) {
  auto& list = machine.services.services_;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (!formats::SameName(it->name, name)) continue;
    // The hold is released before the entry is erased, while it is still readable.
    if (it->binaryHold) ReleaseFile(machine, it->binaryHold);
    machine.Record(event::kService, {{"name", it->name}, {"action", "removed"}});
    list.erase(it);
    return true;
  }
  return false;
}

}  // namespace platform::sim

// The simulated machine's service control manager: the installed services by
// name. A service that runs holds its program file, as a running service
// does on Windows, so that file cannot be replaced until the service goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/types.h"

namespace platform::sim {

class Machine;

struct SimService {
  std::string name;         // the service's key name, as installed
  std::string displayName;  // "" for the name itself
  std::string binaryPath;   // the service's program file; "" for none
  bool running = true;      // started (and holding its program file)
  std::uintptr_t binaryHold = 0;  // the hold on binaryPath while running; 0 for none
};

class ServiceTable {
 public:
  // Returns the service named name (without regard to case), or null.
  SimService* Find(const std::string& name);
  const SimService* Find(const std::string& name) const;
  // Every installed service in installation order.
  const std::vector<SimService>& All() const { return services_; }

  // false when the manager refuses full access (SC_MANAGER_ALL_ACCESS) to
  // the program, as it does to a user without administrator rights; reading
  // access is still given.
  bool fullAccess = true;

  // One handle the program holds: of the manager, or of a service by name.
  struct OpenHandle {
    bool manager = true;
    std::string service;
    Dword access = 0;
  };
  // Remembers a handle; returns its value (never 0).
  std::uintptr_t AddHandle(OpenHandle handle);
  // Returns the handle of a value, or null.
  const OpenHandle* FindHandle(std::uintptr_t value) const;
  // Forgets a handle; false when it was not open.
  bool RemoveHandle(std::uintptr_t value) { return handles_.erase(value) > 0; }
  // How many handles are open (for leak checks in tests).
  std::size_t OpenHandleCount() const { return handles_.size(); }

 private:
  std::map<std::uintptr_t, OpenHandle> handles_;
  std::uintptr_t nextHandle_ = 0x5C000;
  friend bool InstallService(Machine&, SimService);
  friend bool RemoveService(Machine&, const std::string&);
  friend void RestartServices(Machine&);
  std::vector<SimService> services_;
};

// Installs service on machine (a `service` event, installed); a running
// service starts holding its program file. false when a service of that
// name exists already.
bool InstallService(Machine& machine, SimService service);

// Starts the services again after a restart (when every file hold has gone):
// each running service holds its program file again.
void RestartServices(Machine& machine);

// Stops and removes the service named name (a `service` event, removed),
// letting go of its program file. false when there is no such service.
bool RemoveService(Machine& machine, const std::string& name);

}  // namespace platform::sim

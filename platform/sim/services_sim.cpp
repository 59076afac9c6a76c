/*
 * Service control manager calls answered from the simulated machine's ServiceTable. OpenSCManagerA
 * and OpenServiceA check their arguments and register a handle in the table, and
 * CloseServiceHandle forgets one. A handle is the table's number cast to ScHandle, so any value
 * the table did not issue is invalid.
 */
#include "platform/error.h"
#include "platform/services.h"
#include "formats/name_fold.h"
#include "platform/sim/machine.h"

namespace platform {

namespace {

// Rights that only read: what the manager grants to every user.
constexpr Dword kManagerReadRights = kScManagerConnect | kScManagerEnumerateService |
                                     0x0010 /* SC_MANAGER_QUERY_LOCK_STATUS */ |
                                     0x00020000 /* READ_CONTROL */ | 0x80000000u /* GENERIC_READ */;

ScHandle AsHandle(std::uintptr_t v) { return reinterpret_cast<ScHandle>(v); }
std::uintptr_t AsValue(ScHandle h) { return reinterpret_cast<std::uintptr_t>(h); }

}  // namespace

bool CloseServiceHandle(ScHandle handle) {
  // A second close of the same handle fails, because the first one removed it from the map.
  if (!sim::Current().services.RemoveHandle(AsValue(handle))) {
    SetLastError(err::kInvalidHandle);
    return false;
  }
  return true;
}

ServiceHandle OpenSCManagerA(const char* machineName, const char* databaseName, Dword access) {
  sim::ServiceTable& services = sim::Current().services;
  // Only this machine's active database is modelled.
  if ((machineName && *machineName) ||
      (databaseName && !formats::SameName(databaseName, "ServicesActive"))) {
    SetLastError(err::kInvalidParameter);
    return ServiceHandle();
  }
  if (!services.fullAccess && (access & ~kManagerReadRights) != 0) {
    SetLastError(err::kAccessDenied);
    return ServiceHandle();
  }
  // The access mask is stored as asked; nothing here checks it again.
  return ServiceHandle(AsHandle(services.AddHandle({true, "", access})));
}

ServiceHandle OpenServiceA(const ServiceHandle& manager, const char* serviceName, Dword access) {
  sim::ServiceTable& services = sim::Current().services;
  const sim::ServiceTable::OpenHandle* open = services.FindHandle(AsValue(manager.Get()));
  // A service handle passed as the manager counts as invalid.
  if (!open || !open->manager) {
    SetLastError(err::kInvalidHandle);
    return ServiceHandle();
  }
  if (!serviceName || !*serviceName) {
    SetLastError(err::kInvalidServiceName);
    return ServiceHandle();
  }
  const sim::SimService* service = services.Find(serviceName);
  if (!service) {
    SetLastError(err::kServiceDoesNotExist);
    return ServiceHandle();
  }
  // The handle stores the service's installed spelling, not the one the program passed.
  return ServiceHandle(AsHandle(services.AddHandle({false, service->name, access})));
}

}  // namespace platform

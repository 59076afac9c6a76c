// The service control manager (advapi32): opening it and the services it
// knows. The updater only asks whether a service exists; the suite's own
// setup program installs and removes it.
#pragma once

#include "platform/scoped_handle.h"
#include "platform/types.h"

namespace platform {

// Access rights of the manager and of a service.
inline constexpr Dword kScManagerConnect = 0x0001;
inline constexpr Dword kScManagerEnumerateService = 0x0004;
inline constexpr Dword kScManagerAllAccess = 0xF003F;
inline constexpr Dword kServiceQueryStatus = 0x0004;
inline constexpr Dword kServiceStop = 0x0020;
inline constexpr Dword kServiceAllAccess = 0xF01FF;

namespace err {
inline constexpr Dword kInvalidServiceName = 123;  // ERROR_INVALID_NAME
inline constexpr Dword kServiceDoesNotExist = 1060;
}  // namespace err

// A handle of the service control manager or of a service (SC_HANDLE).
using ScHandle = void*;

// Closes a handle that OpenSCManagerA or OpenServiceA gave; false (with
// err::kInvalidHandle) for anything else.
bool CloseServiceHandle(ScHandle handle);

struct ServiceHandleTraits {
  using Value = ScHandle;
  static Value Invalid() { return nullptr; }
  static bool IsValid(Value v) { return v != nullptr; }
  static bool Close(Value v) { return CloseServiceHandle(v); }
};
// An open handle of the service control manager or of a service; closed
// when it goes out of scope.
using ServiceHandle = ScopedHandle<ServiceHandleTraits>;

// Opens the service control manager of this machine (machineName and
// databaseName null) with access. An invalid handle with the last error on
// failure: err::kAccessDenied when the rights are refused (full access
// needs administrator rights).
ServiceHandle OpenSCManagerA(const char* machineName, const char* databaseName, Dword access);

// Opens the service serviceName (without regard to case) of an open manager
// with access. An invalid handle with the last error on failure:
// err::kServiceDoesNotExist when there is no such service,
// err::kInvalidHandle when manager is no open manager.
ServiceHandle OpenServiceA(const ServiceHandle& manager, const char* serviceName, Dword access);

}  // namespace platform

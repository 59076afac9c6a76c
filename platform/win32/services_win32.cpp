/*
 * Opens the service control manager and single services through Windows, wrapping each SC_HANDLE
 * in a ServiceHandle that CloseServiceHandle releases. A service is reached only through an open
 * manager handle, so the manager is opened first and then passed to OpenServiceA.
 */
#include "platform/services.h"
#include "platform/win32/windows_support.h"

namespace platform {

static_assert(kScManagerConnect == SC_MANAGER_CONNECT &&
              kScManagerEnumerateService == SC_MANAGER_ENUMERATE_SERVICE &&
              kScManagerAllAccess == SC_MANAGER_ALL_ACCESS);
static_assert(kServiceQueryStatus == SERVICE_QUERY_STATUS && kServiceStop == SERVICE_STOP &&
              kServiceAllAccess == SERVICE_ALL_ACCESS);
// kInvalidServiceName is the general ERROR_INVALID_NAME, not a code of its own for services.
static_assert(err::kInvalidServiceName == ERROR_INVALID_NAME &&
              err::kServiceDoesNotExist == ERROR_SERVICE_DOES_NOT_EXIST);

bool CloseServiceHandle(ScHandle handle) {
  return ::CloseServiceHandle(static_cast<SC_HANDLE>(handle)) != FALSE;
}

ServiceHandle OpenSCManagerA(const char* machineName, const char* databaseName, Dword access) {
  // A failed open wraps null, and the reason is in the last error.
  return ServiceHandle(::OpenSCManagerA(machineName, databaseName, access));
}

ServiceHandle OpenServiceA(const ServiceHandle& manager, const char* serviceName, Dword access) {
  return ServiceHandle(::OpenServiceA(static_cast<SC_HANDLE>(manager.Get()), serviceName, access));
}

}  // namespace platform

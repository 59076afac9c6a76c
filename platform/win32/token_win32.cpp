/*
 * Wraps three token calls: opening a process's access token, looking up a privilege's identifier
 * and adjusting the token's privileges. The compile-time checks match the portable access rights,
 * privilege attributes, error codes and records to the system's, so the records pass by pointer
 * cast. A caller opens the token, looks up the privilege's Luid, and then passes a TokenPrivileges
 * record naming it to AdjustTokenPrivileges.
 */
#include <cstddef>

#include "platform/token.h"
#include "platform/win32/windows_support.h"

namespace platform {

static_assert(kTokenQuery == TOKEN_QUERY && kTokenAdjustPrivileges == TOKEN_ADJUST_PRIVILEGES);
static_assert(kSePrivilegeEnabledByDefault == SE_PRIVILEGE_ENABLED_BY_DEFAULT &&
              kSePrivilegeEnabled == SE_PRIVILEGE_ENABLED &&
              kSePrivilegeRemoved == SE_PRIVILEGE_REMOVED);
static_assert(err::kNotAllAssigned == ERROR_NOT_ALL_ASSIGNED &&
              err::kNoSuchPrivilege == ERROR_NO_SUCH_PRIVILEGE &&
              err::kPrivilegeNotHeld == ERROR_PRIVILEGE_NOT_HELD);
// Our records are handed to the system as they are.
static_assert(sizeof(Luid) == sizeof(LUID) && offsetof(Luid, highPart) == offsetof(LUID, HighPart));
static_assert(sizeof(LuidAndAttributes) == sizeof(LUID_AND_ATTRIBUTES) &&
              offsetof(LuidAndAttributes, attributes) == offsetof(LUID_AND_ATTRIBUTES, Attributes));
static_assert(sizeof(TokenPrivileges) == sizeof(TOKEN_PRIVILEGES) &&
              offsetof(TokenPrivileges, privileges) == offsetof(TOKEN_PRIVILEGES, Privileges));

// Ends a token handle with CloseHandle and reports whether the system succeeded.
bool TokenHandleTraits::Close(Value v) { return ::CloseHandle(v) != FALSE; }

bool OpenProcessToken(RawHandle process, Dword access, TokenHandle* token) {
  // The token is reset before the system call, so a failure leaves *token without its earlier
  // handle.
  token->Reset();
  HANDLE h = nullptr;
  if (!::OpenProcessToken(process, access, &h)) return false;
  *token = TokenHandle(h);
  return true;
}

bool LookupPrivilegeValueA(const char* systemName, const char* name, Luid* luid) {
  // A null systemName looks the privilege up on the local machine; the Luid passes by cast because
  // its layout was checked against LUID.
  return ::LookupPrivilegeValueA(systemName, name, reinterpret_cast<LUID*>(luid)) != FALSE;
}

bool AdjustTokenPrivileges(const TokenHandle& token, bool disableAll,
                           const TokenPrivileges* newState, Dword bufferLength,
                           TokenPrivileges* previousState, Dword* returnLength) {
  DWORD length = 0;
  // newState is const here, but the system's parameter is not, which is why the const_cast is
  // there.
  const BOOL ok = ::AdjustTokenPrivileges(
      token.Get(), disableAll, const_cast<TOKEN_PRIVILEGES*>(reinterpret_cast<const TOKEN_PRIVILEGES*>(newState)),
      bufferLength, reinterpret_cast<TOKEN_PRIVILEGES*>(previousState), &length);
  // The length always goes to a local first, so returnLength may be null; when it is given, it
  // receives the length the system reported.
  if (returnLength) *returnLength = length;
  // A true result can still leave some privileges unassigned; the system reports that through the
  // last error as err::kNotAllAssigned.
  return ok != FALSE;
}

}  // namespace platform

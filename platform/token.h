// The process's access token and its privileges (advapi32), as a program
// enables the privilege it needs to restart Windows.
#pragma once

#include <cstdint>

#include "platform/scoped_handle.h"
#include "platform/types.h"

namespace platform {

// Access rights of a token.
inline constexpr Dword kTokenQuery = 0x0008;
inline constexpr Dword kTokenAdjustPrivileges = 0x0020;

// Attributes of a privilege in a token.
inline constexpr Dword kSePrivilegeEnabledByDefault = 0x1;
inline constexpr Dword kSePrivilegeEnabled = 0x2;
inline constexpr Dword kSePrivilegeRemoved = 0x4;

// The privilege a program needs to shut down or restart the local system.
inline constexpr const char* kSeShutdownName = "SeShutdownPrivilege";

namespace err {
inline constexpr Dword kNotAllAssigned = 1300;
inline constexpr Dword kNoSuchPrivilege = 1313;
inline constexpr Dword kPrivilegeNotHeld = 1314;
}  // namespace err

// A locally unique identifier, the system's number for a privilege.
struct Luid {
  Dword lowPart = 0;
  std::int32_t highPart = 0;
  friend bool operator==(const Luid&, const Luid&) = default;
};

struct LuidAndAttributes {
  Luid luid;
  Dword attributes = 0;
};

// TOKEN_PRIVILEGES with room for one privilege, byte for byte as the system
// takes it.
struct TokenPrivileges {
  Dword privilegeCount = 0;
  LuidAndAttributes privileges[1];
};

struct TokenHandleTraits {
  using Value = RawHandle;
  static Value Invalid() { return nullptr; }
  static bool IsValid(Value v) { return v != nullptr && v != kInvalidHandle; }
  static bool Close(Value v);
};
// An open access token; closed when it goes out of scope.
using TokenHandle = ScopedHandle<TokenHandleTraits>;

// Opens the access token of process (GetCurrentProcess() for this one) with
// access into *token (reset first). false with the last error on failure.
bool OpenProcessToken(RawHandle process, Dword access, TokenHandle* token);

// Stores in *luid the number of the privilege called name (without regard
// to case) on systemName (null: this machine). false with
// err::kNoSuchPrivilege for a name the system does not know.
bool LookupPrivilegeValueA(const char* systemName, const char* name, Luid* luid);

// Enables, disables or removes the privileges newState lists (every
// privilege the token has when disableAll, which ignores newState) in a
// token opened with kTokenAdjustPrivileges. previousState (bufferLength
// bytes; may be null) receives the earlier state of what changed and
// *returnLength its size. true when the call succeeded, which, as on
// Windows, includes a token that lacks some of the privileges: the last
// error is then err::kNotAllAssigned, otherwise err::kSuccess.
bool AdjustTokenPrivileges(const TokenHandle& token, bool disableAll,
                           const TokenPrivileges* newState, Dword bufferLength,
                           TokenPrivileges* previousState, Dword* returnLength);

}  // namespace platform

// Ending the Windows session: logging off, shutting down or restarting.
#pragma once

#include "platform/types.h"

namespace platform {

// ExitWindowsEx flags (EWX_).
namespace ewx {
inline constexpr unsigned kLogoff = 0x0;
inline constexpr unsigned kShutdown = 0x1;
inline constexpr unsigned kReboot = 0x2;
inline constexpr unsigned kForce = 0x4;
inline constexpr unsigned kPowerOff = 0x8;
inline constexpr unsigned kForceIfHung = 0x10;
}  // namespace ewx

// Starts ending the session as flags ask, giving reason (0: none given); the
// call returns while the system goes on shutting down. Shutting down or
// restarting needs kSeShutdownName enabled in the process's token. Returns
// true when the request was accepted; false with the last error
// (err::kPrivilegeNotHeld) otherwise.
bool ExitWindowsEx(unsigned flags, Dword reason);

}  // namespace platform

/*
 * Asks Windows to log off, shut down or restart by passing the ewx flags and the reason straight
 * to ExitWindowsEx.
 */
#include "platform/restart.h"
#include "platform/win32/windows_support.h"

namespace platform {

static_assert(ewx::kLogoff == EWX_LOGOFF && ewx::kShutdown == EWX_SHUTDOWN &&
              ewx::kReboot == EWX_REBOOT && ewx::kForce == EWX_FORCE &&
              ewx::kPowerOff == EWX_POWEROFF && ewx::kForceIfHung == EWX_FORCEIFHUNG);

// true only means the request was accepted.
bool ExitWindowsEx(unsigned flags, Dword reason) { return ::ExitWindowsEx(flags, reason) != FALSE; }

}  // namespace platform

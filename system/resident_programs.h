// The installed suite's resident parts, which keep its files open while they
// run: the "Lantern" shell feature with its top-level window, and the suite's
// Windows service, which the suite's own setup program installs and removes.
// Before files are checked and replaced the window is asked to close and the
// service is removed; after the run the service is installed again. The
// updater never changes the service itself, and never ends a program.
#pragma once

#include "platform/types.h"

namespace sys {

// The window class of the Lantern window (searched with no title).
inline constexpr const char* kLanternWindowClass = "NvLantern";
// The service setup program, in the suite's common folder.
inline constexpr const char* kServiceSetupProgram = "GenSvcSetup.exe";
// The argument that makes it remove the service (it installs without one).
inline constexpr const char* kServiceRemoveArgument = "-D";
// The suite's service in the service control manager.
inline constexpr const char* kSuiteServiceName = "tnsvcg";

// How often and how long CloseLanternWindow waits for the window to go.
inline constexpr int kLanternWaits = 10;
inline constexpr platform::Dword kLanternWaitMs = 500;
// How often and how long RunServiceSetup waits for the service to go.
inline constexpr int kServiceWaits = 62;
inline constexpr platform::Dword kServiceWaitMs = 1000;
// The pause after the setup program was started.
inline constexpr platform::Dword kServiceSetupPauseMs = 500;

// Asks the Lantern window to close (WM_CLOSE, sent) and waits for it in
// 500 ms steps, at most ten times. Returns 1 when no such window was open
// (without waiting), 0 once it has gone, -1 when it is still there after
// the tenth wait (it is not asked again).
int CloseLanternWindow();

// true when the service control manager, opened with full access, opens
// the service name for status queries and stopping. Without full access to
// the manager (no administrator rights) the answer is false.
bool ServiceExists(const char* name);

// The names RunServiceSetup works with; the suite's own by default.
struct ServiceSetupNames {
  const char* program = kServiceSetupProgram;  // in the suite's common folder
  const char* service = kSuiteServiceName;
};

// Has the suite's service installed (install true: the setup program
// started without arguments, nothing awaited) or removed (the program
// started with "-D", then up to 62 one-second waits while the service is
// still there). Nothing happens on a system that is not NT-based or while
// the suite's common folder is unknown. A service still there after the
// waits brings message 106 with Retry and Cancel, owned by no window, its
// caption the current title of captionWindow (up to 255 characters); Retry
// runs the whole removal again, Cancel ends it. A missing program or a
// failed start is no reason to skip the waits. Returns true when this
// call's own start of the program succeeded.
bool RunServiceSetup(bool install, platform::WindowHandle captionWindow,
                     const ServiceSetupNames& names = {});

}  // namespace sys

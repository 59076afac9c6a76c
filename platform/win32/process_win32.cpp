/*
 * Forwards command line, sleep and tick count queries straight to Windows.
 */
#include "platform/process.h"
#include "platform/win32/windows_support.h"

namespace platform {

const char* GetCommandLineA() { return ::GetCommandLineA(); }
void Sleep(Dword ms) { ::Sleep(ms); }
Dword GetTickCount() { return ::GetTickCount(); }

}  // namespace platform

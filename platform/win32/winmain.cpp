// The updater's entry point on Windows.
#include "platform/program.h"
#include "platform/win32/windows_support.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return platform::ProgramMain(); }

/*
 * Works out, once per process, whether the 64-bit driver file is in the system folder, and keeps
 * the answer in a file-scope value. A 32-bit platform class gives NotSixtyFourBit at once. A
 * failed or too-long system-folder query returns Unknown without storing it, so the next call
 * tries again.
 */
#include "install/driver_file_state.h"

#include "install/file_utils.h"
#include "install/fixed_text.h"
#include "install/wow64_api.h"
#include "platform/files.h"

namespace install {

namespace {
// One value for the whole process, as the engines share it.
DriverFileState g_driverFileState = DriverFileState::Unknown;
}  // namespace

DriverFileState GetDriverFileState(PlatformClass platformClass) {
  if (g_driverFileState != DriverFileState::Unknown) return g_driverFileState;
  if (!Is64BitSystem(platformClass)) return g_driverFileState = DriverFileState::NotSixtyFourBit;
  PathText path;
  const unsigned n = platform::GetSystemDirectoryA(path.data(), static_cast<unsigned>(path.capacity()));
  // A result of capacity() or more means the buffer was too small.
  if (n == 0 || n >= path.capacity()) return DriverFileState::Unknown;
  if (!AppendSeparator(&path, '\\') || !path.Append(kDriverFileInSystemFolder))
    return DriverFileState::Unknown;
  // Held until return, so FileExists sees the real system folder and not the redirected one.
  RedirectionScope realSystemFolder;
  g_driverFileState = FileExists(path.c_str()) ? DriverFileState::Present : DriverFileState::Absent;
  return g_driverFileState;
}

void ResetDriverFileState() { g_driverFileState = DriverFileState::Unknown; }

}  // namespace install

/*
 * Forwards the free-space query to Windows and splits its results into the caller's 64-bit counts;
 * a null output pointer skips that count.
 */
#include "platform/files.h"
#include "platform/win32/windows_support.h"

namespace platform {

static_assert(err::kDirectory == ERROR_DIRECTORY);

bool GetDiskFreeSpaceExA(const char* folder, std::uint64_t* freeToCaller, std::uint64_t* totalBytes,
                         std::uint64_t* totalFreeBytes) {
  ULARGE_INTEGER caller{}, total{}, free{};
  // On failure none of the outputs is written and the reason stays in the last error.
  if (!::GetDiskFreeSpaceExA(folder, &caller, &total, &free)) return false;
  if (freeToCaller) *freeToCaller = caller.QuadPart;
  if (totalBytes) *totalBytes = total.QuadPart;
  if (totalFreeBytes) *totalFreeBytes = free.QuadPart;
  return true;
}

}  // namespace platform

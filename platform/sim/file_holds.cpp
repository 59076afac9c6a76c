/*
 * Opens and closes files for other programs through the machine's FileSystem as external handles.
 * Share checks count these handles like any other, and FileSystem can close one by itself at a
 * virtual time.
 */
#include "platform/sim/file_holds.h"

#include "platform/sim/machine.h"

namespace platform::sim {

std::uintptr_t HoldFile(Machine& machine, const std::string& path, Dword access, Dword share,
                        std::optional<std::uint64_t> releaseAfterMs) {
  std::uintptr_t handle = 0;
  if (machine.files.Open(path, access, share, kOpenExisting, kAttrNormal,
                         machine.clock.NowFileTime(), /*external=*/true, &handle) != 0)
    return 0;
  if (releaseAfterMs) machine.files.ReleaseAt(handle, machine.clock.NowMs() + *releaseAfterMs);
  return handle;
}

bool ReleaseFile(Machine& machine, std::uintptr_t hold) {
  const OpenFile* open = machine.files.Handle(hold);
  if (!open || !open->external) return false;
  // Only external handles are released here, so a handle opened by the code under test is refused.
  return machine.files.Close(hold) == 0;
}

}  // namespace platform::sim

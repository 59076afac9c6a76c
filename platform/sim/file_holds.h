// Files that other programs of the simulated machine hold open: a running
// program's own image, a service's binary, a file a test says is in use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/types.h"

namespace platform::sim {

class Machine;

// Opens the existing file at path for another program with access and share
// (as CreateFileA takes them). With releaseAfterMs the program lets go of it
// that many virtual milliseconds from now (the handle's release time, see
// FileSystem::ReleaseAt); without it the file stays held until ReleaseFile
// or a restart. Returns the hold's handle, 0 when the
// file cannot be opened so (missing, or held incompatibly already).
std::uintptr_t HoldFile(Machine& machine, const std::string& path, Dword access, Dword share,
                        std::optional<std::uint64_t> releaseAfterMs = std::nullopt);

// Lets go of a hold; false when it was not held.
bool ReleaseFile(Machine& machine, std::uintptr_t hold);

}  // namespace platform::sim

// Volume space on the simulated machine: each drive has its free bytes; its
// size is that plus the bytes its files hold. There are no quotas, so the
// caller may use every free byte.
#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/sim/machine.h"

namespace platform {

namespace {

bool Fail(Dword code) {
  sim::Current().lastError = code;
  return false;
}

// Returns the bytes the files of a drive hold.
std::uint64_t UsedBytes(const sim::FileSystem& fs, char drive) {
  const std::string prefix = sim::FileSystem::KeyOf(std::string(1, drive) + ":\\");
  std::uint64_t used = 0;
  for (const auto& [key, node] : fs.Nodes()) {
    if (!node.directory && key.compare(0, prefix.size(), prefix) == 0) used += node.data->size();
  }
  return used;
}

}  // namespace

bool GetDiskFreeSpaceExA(const char* folder, std::uint64_t* freeToCaller, std::uint64_t* totalBytes,
                         std::uint64_t* totalFreeBytes) {
  if (const Dword fault = sim::Current().faults.Check("GetDiskFreeSpaceExA")) return Fail(fault);
  sim::FileSystem& fs = sim::Current().files;
  const std::string asked = folder ? folder : fs.CurrentDirectory();
  const std::optional<std::string> abs = fs.Resolve(asked);
  if (!abs || !fs.HasDrive((*abs)[0])) return Fail(err::kPathNotFound);
  const sim::FsNode* node = fs.Find(*abs);
  if (!node) {
    const sim::FsNode* parent = fs.Find(sim::FileSystem::ParentOf(*abs));
    return Fail(parent && parent->directory ? err::kFileNotFound : err::kPathNotFound);
  }
  if (!node->directory) return Fail(err::kDirectory);
  const char drive = (*abs)[0];
  const std::uint64_t free = fs.FreeBytes(drive);
  if (freeToCaller) *freeToCaller = free;
  if (totalFreeBytes) *totalFreeBytes = free;
  if (totalBytes) *totalBytes = free + UsedBytes(fs, drive);
  sim::Current().lastError = err::kSuccess;
  return true;
}

}  // namespace platform

/*
 * Finds a resource in the given module, rejects it when it is empty, then loads and locks it. The
 * bytes are then either written to a file or taken as text. PayloadResourceName builds the names
 * under which the package's payload files are stored. Both readers share LockedResource, so a
 * missing or empty resource fails the same way in each.
 */
#include "package/payload_resources.h"

#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/resources.h"

namespace package {

namespace {

// The bytes of a resource held in place by the module, or nothing.
struct ResourceBytes {
  const char* data = nullptr;
  platform::Dword size = 0;
};

bool LockedResource(platform::ModuleHandle module, const char* name, const char* type,
                    ResourceBytes& out) {
  platform::ResourceInfo info = platform::FindResourceA(module, name, type);
  if (!info) return false;
  const platform::Dword size = platform::SizeofResource(module, info);
  // A zero size counts as missing, so an empty resource never produces an empty file or an empty
  // text.
  if (size == 0) return false;
  platform::ResourceData loaded = platform::LoadResource(module, info);
  if (!loaded) return false;
  const void* bytes = platform::LockResource(loaded);
  if (!bytes) return false;
  out.data = static_cast<const char*>(bytes);
  out.size = size;
  return true;
}

}  // namespace

bool ExtractResourceToFile(const char* fileName, platform::ModuleHandle module, const char* name,
                           const char* type) {
  if (!fileName) return false;
  ResourceBytes res;
  if (!LockedResource(module, name, type, res)) return false;
  platform::FileHandle file = platform::CreateFileA(fileName, platform::kGenericWrite, 0,
                                                    platform::kCreateAlways, platform::kAttrNormal);
  if (!file) return false;
  // One write straight from the resource memory: the payloads are tens of
  // megabytes and need no copy.
  platform::Dword written = 0;
  const bool ok = platform::WriteFile(file, res.data, res.size, &written) && written == res.size;
  // Reset runs before ok is looked at, so the file is closed even after a failed write; a failed
  // close also counts as failure.
  return file.Reset() && ok;
}

bool LoadResourceText(std::string& out, platform::ModuleHandle module, const char* name,
                      const char* type) {
  if (!module || !name || !type) return false;
  ResourceBytes res;
  if (!LockedResource(module, name, type, res)) return false;
  // Five bytes a, b, zero, c, d give the text "ab"; with no zero byte, all of the resource is
  // taken.
  const void* zero = std::memchr(res.data, 0, res.size);
  const std::size_t length =
      zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - res.data) : res.size;
  out.assign(res.data, length);
  return true;
}

std::string PayloadResourceName(int group, int file) {
  char name[32];
  std::snprintf(name, sizeof name, "%02d%02d.bin", group, file);
  return name;
}

}  // namespace package

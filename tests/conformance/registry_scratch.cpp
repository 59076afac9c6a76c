/*
 * Keeps registry tests self-cleaning. DeleteKeyTree removes a key depth first, because a key with
 * subkeys cannot be deleted directly. ScratchKey creates its key in the constructor and deletes
 * that tree in the destructor. UniqueNameFrom takes the last level of a scratch folder as the
 * key's name.
 */
#include "tests/conformance/registry_scratch.h"

#include <vector>

namespace conformance {

using namespace platform;

Dword DeleteKeyTree(Hkey root, const std::string& path) {
  KeyHandle key;
  if (Dword rc = RegOpenKeyExA(root, path.c_str(), 0, kKeyAllAccess, &key); rc != err::kSuccess) {
    return rc;
  }
  std::vector<std::string> children;
  // Names are gathered before any child is deleted, so the enumeration indexes do not shift under
  // the loop.
  for (Dword i = 0;; ++i) {
    char name[256];
    Dword size = sizeof name;
    if (RegEnumKeyExA(key.Get(), i, name, &size) != err::kSuccess) break;
    children.emplace_back(name, size);
  }
  for (const std::string& child : children) DeleteKeyTree(root, path + "\\" + child);
  // The handle is closed before the key itself is deleted.
  key.Reset();
  return RegDeleteKeyA(root, path.c_str());
}

ScratchKey::ScratchKey(Hkey root, const std::string& name)
    : root_(root), path_(std::string(kTestsKey) + "\\" + name) {
  RegCreateKeyExA(root_, path_.c_str(), kRegOptionNonVolatile, kKeyAllAccess, &key_, nullptr);
}

ScratchKey::~ScratchKey() {
  key_.Reset();
  DeleteKeyTree(root_, path_);
  // Gone only when no other run still has a key in it.
  RegDeleteKeyA(root_, kTestsKey);
}

std::string UniqueNameFrom(const std::string& scratchFolder) {
  std::string folder = scratchFolder;
  while (!folder.empty() && folder.back() == '\\') folder.pop_back();
  const std::string::size_type slash = folder.find_last_of('\\');
  return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

}  // namespace conformance

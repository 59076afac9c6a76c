/*
 * Tells whether the current user can change the installed product. CheckFolderWritable creates a
 * temporary probe file in the install folder, then tries to open the product's HKEY_LOCAL_MACHINE
 * keys with full access through CanOpenKeyForWrite, and deletes the probe file before returning.
 */
#include "system/write_access.h"

#include <string>

#include "package/program_strings.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "install/product_location.h"

namespace sys {

namespace {

// CanOpenKeyForWrite on a key path of the string table.
bool CanOpenKeyOfString(unsigned id) {
  std::string keyPath;
  // A missing string-table entry returns false without touching the registry.
  return package::LoadKeyPath(id, &keyPath) && CanOpenKeyForWrite(keyPath.c_str());
}

}  // namespace

bool CanOpenKeyForWrite(const char* keyPath) {
  if (!keyPath) return false;
  platform::KeyHandle key;
  return platform::RegOpenKeyExA(platform::kHkeyLocalMachine, keyPath, 0, platform::kKeyAllAccess,
                                 &key) == platform::err::kSuccess;
}

bool CheckFolderWritable() {
  std::string folder;
  if (!install::FindInstallFolder(&folder)) return false;
  char probe[install::kPathBufferSize + 1] = {};
  // With 0 as the unique number, GetTempFileNameA creates the file, which is why it must be
  // deleted afterwards.
  if (platform::GetTempFileNameA(folder.c_str(), "tmp", 0, probe) == 0) return false;
  const bool writable =
      CanOpenKeyOfString(install::kAppPathsKeyString) || CanOpenKeyOfString(install::kUninstallKeyString);
  platform::DeleteFileA(probe);
  return writable;
}

}  // namespace sys

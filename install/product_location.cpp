/*
 * Reads folder paths from values under HKEY_LOCAL_MACHINE and finds the product's install folder
 * by trying its App Paths key, then its uninstall key. It also measures the free space of a volume
 * and reads a file's ProductVersion text from its version resource. Each text is held to
 * kPathBufferSize bytes, and each function reports failure by its return value.
 */
#include "install/product_location.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "install/file_utils.h"
#include "package/program_strings.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/types.h"
#include "platform/version.h"

namespace install {

namespace {

// Reads the folder value named by a string-table key path.
bool ReadFolderFromString(std::string* out, unsigned keyString, const char* valueName) {
  std::string keyPath;
  // The key path comes from the program's string table; if it cannot be loaded, no registry read
  // is tried.
  if (!package::LoadKeyPath(keyString, &keyPath)) return false;
  return ReadFolderValue(out, keyPath.c_str(), valueName);
}

}  // namespace

bool ReadFolderValue(std::string* out, const char* keyPath, const char* valueName) {
  if (!out) return false;
  out->clear();
  if (!keyPath) return false;
  platform::KeyHandle key;
  if (platform::RegOpenKeyExA(platform::kHkeyLocalMachine, keyPath, 0, platform::kKeyRead, &key) !=
      platform::err::kSuccess) {
    return false;
  }
  char buffer[kPathBufferSize];
  // size goes in as the buffer's capacity and comes back as the number of bytes written.
  platform::Dword size = sizeof buffer;
  if (platform::RegQueryValueExA(key.Get(), valueName, nullptr, buffer, &size) !=
      platform::err::kSuccess) {
    return false;
  }
  // Only the bytes the registry returned count: a value stored without its
  // zero has none among them, and nothing after them is ours to read.
  const std::size_t returned = size < sizeof buffer ? size : sizeof buffer;
  const void* zero = std::memchr(buffer, 0, returned);
  const std::size_t length =
      zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - buffer) : returned;
  std::string folder(buffer, length);
  if (!folder.empty() && !EndsWithCharacter(folder, '\\')) folder.push_back('\\');
  // A 259-byte folder without a trailing separator grows to 260 bytes here and is refused.
  if (folder.size() >= kPathBufferSize) return false;
  *out = std::move(folder);
  return true;
}

bool FindInstallFolder(std::string* out) {
  if (!out) return false;
  // The uninstall key is tried only when the App Paths key, its "Path" value or its key string
  // cannot be read.
  if (ReadFolderFromString(out, kAppPathsKeyString, "Path")) return true;
  return ReadFolderFromString(out, kUninstallKeyString, "InstallLocation");
}

double GetFreeDiskSpace(const char* folder, bool* ok) {
  std::uint64_t totalFree = 0;
  const bool measured = platform::GetDiskFreeSpaceExA(folder, nullptr, nullptr, &totalFree);
  if (ok) *ok = measured;
  return measured ? static_cast<double>(totalFree) : 0.0;
}

bool ReadProductVersion(const char* path, std::string* out) {
  if (!out) return false;
  out->clear();
  if (!path || !FileExists(path)) return false;
  const platform::Dword size = platform::GetFileVersionInfoSizeA(path);
  if (size == 0) return false;
  std::vector<std::uint8_t> block(std::size_t{size} + 1);
  if (!platform::GetFileVersionInfoA(path, size, block.data())) return false;

  const void* value = nullptr;
  unsigned length = 0;
  // A translation shorter than one entry has no language to read.
  if (!platform::VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length) ||
      length < 4) {
    return false;
  }
  const auto* entry = static_cast<const std::uint8_t*>(value);
  // The translation entry holds two little-endian 16-bit words. Example: bytes 09 04 B0 04 give
  // language 0x0409 and code page 0x04B0, so the sub-block is
  // "\\StringFileInfo\\040904b0\\ProductVersion".
  const unsigned language = entry[0] | (entry[1] << 8);
  const unsigned codePage = entry[2] | (entry[3] << 8);
  char subBlock[64];
  std::snprintf(subBlock, sizeof subBlock, "\\StringFileInfo\\%04x%04x\\ProductVersion", language,
                codePage);
  if (!platform::VerQueryValueA(block.data(), subBlock, &value, &length)) return false;
  // The text ends at its zero or at the length returned, whichever is first.
  const auto* text = static_cast<const char*>(value);
  // memchr is bounded by the length VerQueryValueA returned, so it never scans past the text's
  // data.
  const void* zero = std::memchr(text, 0, length);
  const std::size_t textLength = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - text) : length;
  if (textLength >= kPathBufferSize) return false;
  out->assign(text, textLength);
  return true;
}

}  // namespace install

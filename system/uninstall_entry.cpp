/*
 * Updates the product's existing uninstall entry. WriteUninstallEntry loads the name and version
 * texts from the program's string table and hands them to SetUninstallDisplay, which opens the
 * uninstall key and writes the DisplayName and DisplayVersion values.
 */
#include "system/uninstall_entry.h"

#include <cstring>
#include <string>

#include "package/program_strings.h"
#include "platform/registry.h"
#include "resources/resource.h"
#include "install/product_location.h"

namespace sys {

namespace {

// Writes text as a REG_SZ value from a zeroed buffer of the entry's width,
// so that the value holds at most 269 bytes and its zero.
void WriteText(platform::Hkey key, const char* valueName, const char* text) {
  char buffer[kUninstallTextBufferSize] = {};
  // The buffer is zeroed and the copy is limited to size − 1, so a terminator always remains; a
  // 300-byte text is stored as its first 269 bytes.
  std::strncpy(buffer, text, sizeof buffer - 1);
  // The length counts the terminating zero, as REG_SZ data includes it.
  platform::RegSetValueExA(key, valueName, platform::kRegSz, buffer,
                           static_cast<platform::Dword>(std::strlen(buffer) + 1));
}

}  // namespace

bool WriteUninstallEntry() {
  std::string keyPath;
  // The key path is loaded here only to check that it exists; SetUninstallDisplay loads it again
  // itself.
  if (!package::LoadKeyPath(install::kUninstallKeyString, &keyPath)) return false;
  const std::string name = package::ProgramString(IDS_DISPLAY_NAME);
  const std::string version = package::ProgramString(IDS_DISPLAY_VERSION);
  // An empty string counts as missing, so the entry never gets a blank name or version.
  if (name.empty() || version.empty()) return false;
  return SetUninstallDisplay(name.c_str(), version.c_str());
}

bool SetUninstallDisplay(const char* name, const char* version) {
  std::string keyPath;
  if (!package::LoadKeyPath(install::kUninstallKeyString, &keyPath)) return false;
  platform::KeyHandle key;
  if (platform::RegOpenKeyExA(platform::kHkeyLocalMachine, keyPath.c_str(), 0, platform::kKeyAllAccess,
                              &key) != platform::err::kSuccess) {
    return false;
  }
  if (name) WriteText(key.Get(), "DisplayName", name);
  if (version) WriteText(key.Get(), "DisplayVersion", version);
  return true;
}

}  // namespace sys

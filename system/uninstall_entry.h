// The product's entry in Windows' list of installed programs: after an
// update has replaced files, its name and version name the new release. Only
// those two values of the existing entry change; the entry is never created.
#pragma once

namespace sys {

// The size of the buffer each text is written from, zero included: a text
// is at most 269 bytes.
inline constexpr unsigned kUninstallTextBufferSize = 270;

// Loads the uninstall key's path (string 132), the display name (string 111)
// and the display version (string 200) from the program's string table and
// writes the two texts. false when the key path or either text is missing,
// or SetUninstallDisplay fails.
bool WriteUninstallEntry();

// Opens the uninstall key (string 132) under HKEY_LOCAL_MACHINE with full
// access (never creates it) and writes name as "DisplayName" and version as
// "DisplayVersion" (REG_SZ with their zero), each only when given (not
// null); the results of the writes are not examined. A text longer than 269
// bytes is written cut to 269. Returns false when the key path is missing or
// the key cannot be opened so, true otherwise.
bool SetUninstallDisplay(const char* name, const char* version);

}  // namespace sys

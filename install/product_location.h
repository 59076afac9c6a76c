// Where the installed product lives, how much room its volume has, and the
// product version a file declares. Every answer is read afresh: nothing is
// cached, nothing is shown, and failures are answers, never exceptions.
//
// Texts are 8-bit in the system code page. The Windows program kept them in
// 260-byte buffers; these functions keep that limit (at most 259 bytes of
// text) and refuse a text that does not fit instead of writing past it.
#pragma once

#include <cstddef>
#include <string>

namespace install {

// The size of the buffers the updater keeps paths in, zero included.
inline constexpr std::size_t kPathBufferSize = 260;
// String table entries that name the product's registry keys under
// HKEY_LOCAL_MACHINE: its App Paths key and its uninstall key.
inline constexpr unsigned kAppPathsKeyString = 125;
inline constexpr unsigned kUninstallKeyString = 132;

// Reads the value valueName of the key HKEY_LOCAL_MACHINE\keyPath as a folder
// path into *out, with a "\" appended unless it is empty or already ends in one
// (found character by character, so the second byte of a double-byte
// character is never taken for it). The value's type is ignored; its text
// ends at the first zero byte or at the end of the data, whichever comes
// first, so a string stored without its terminator is read exactly. Returns
// false, with *out empty, when the key or the value cannot be read, the value
// holds more than 260 bytes, or the folder with its separator would not fit
// in 259 bytes. An empty value is a success with an empty folder.
bool ReadFolderValue(std::string* out, const char* keyPath, const char* valueName);

// Finds the installed product's folder: "Path" of the App Paths key, and
// only when that key or value cannot be read, "InstallLocation" of the
// uninstall key. Returns false, with *out empty, when neither gives a folder.
bool FindInstallFolder(std::string* out);

// Returns the free bytes of the volume that holds folder (all of them, not
// only those the caller's quota allows) as a floating value, with *ok true;
// 0 with *ok false when the volume cannot be measured.
double GetFreeDiskSpace(const char* folder, bool* ok);

// Reads the "ProductVersion" text of the file at path from its version
// resource, in the string table the first translation names. Returns false,
// with *out empty, when path is no existing file, it has no readable version
// resource, no translation or no such text, or the text is longer than 259
// bytes.
bool ReadProductVersion(const char* path, std::string* out);

}  // namespace install

// Small tests on single files and the folder-text helper that list loading,
// installation and the checks share. They keep no state and show nothing;
// every handle they open is closed before they return.
#pragma once

#include <cstdint>
#include <string_view>

#include "install/fixed_text.h"
#include "package/path_text.h"
#include "platform/types.h"

namespace install {

// true when path names an existing entry that is not a folder; false for null.
bool FileExists(const char* path);

// Returns the low 32 bits of the size of the file at path, read through a
// handle that asks for no data access (so files held by others are measured
// too); 0 for null, a file that cannot be opened, or a failed size query.
std::uint32_t GetFileSize32(const char* path);

// Reads the three times of the file at path through a handle opened for
// reading without sharing; each output may be null. Returns false for a
// null path or when the file cannot be opened that way (missing, a folder,
// or open elsewhere for writing or without read sharing).
bool GetFileTimes(const char* path, platform::FileTime* creation, platform::FileTime* lastAccess,
                  platform::FileTime* lastWrite);

// Gives the file at path the one time as its creation, last-access and
// last-write time, through a handle opened for writing without sharing.
// Returns false when path or time is null or the file cannot be opened so.
bool SetFileTimes(const char* path, const platform::FileTime* time);

// true when the file at path exists but cannot be opened for writing without
// sharing (read-only, or open elsewhere); false for null, a missing file or a
// folder, and when the open succeeds (the handle is closed at once).
bool IsFileLocked(const char* path);

// true when the file at path exists and another handle on it (another
// program's) keeps it from being opened without sharing: the open fails with
// a sharing violation. A file that is merely read-only is not held (it is
// tried for reading, which its attributes allow); false for null, a missing
// file or a folder. Every handle opened is closed at once.
bool IsFileHeldOpen(const char* path);

// true when the last character of text (walked character by character in the
// system's ANSI code page) is the single-byte character c, so that the second
// byte of a double-byte character never counts as a separator.
using package::EndsWithCharacter;

// Appends c to *text unless the text already ends with that character (an
// empty text becomes c alone). Returns false, leaving the text as it was,
// for a null text or when there is no room for c; true otherwise.
template <std::size_t Width>
bool AppendSeparator(FixedText<Width>* text, char c) {
  if (!text) return false;
  if (!text->empty() && EndsWithCharacter(text->view(), c)) return true;
  return text->Append(c);
}

}  // namespace install

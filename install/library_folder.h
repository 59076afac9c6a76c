// Loading a library with its own folder as the current directory, so that a
// library loaded from the install folder finds the libraries it depends on
// there. The Wow64 loader and the companion-library loader share it.
#pragma once

#include <string>
#include <string_view>

#include "install/fixed_text.h"
#include "platform/library.h"

namespace install {

// Returns the drive and folder part of path, up to and including its last
// "\" or "/" (found character by character in the ANSI code page), e.g.
// "C:\Prog\" for "C:\Prog\a.dll", "C:" for "C:a.dll", "" for "a.dll".
std::string LibraryFolderOf(std::string_view path);

// While it lives, the current directory is the folder of a library path; the
// previous current directory is restored when it ends. A bare name (no
// folder) switches nothing; nor does a current directory that does not fit
// 260 characters, which could not be restored.
class CurrentDirectorySwitch {
 public:
  explicit CurrentDirectorySwitch(const char* libraryPath);
  ~CurrentDirectorySwitch();
  CurrentDirectorySwitch(const CurrentDirectorySwitch&) = delete;
  CurrentDirectorySwitch& operator=(const CurrentDirectorySwitch&) = delete;

 private:
  PathText previous_;
  bool remembered_ = false;
};

// Loads the library at path with its folder as the current directory for
// the duration of the load (and file-system redirection on, should a scope
// have it off); returns the loaded library or an empty handle.
platform::LibraryHandle LoadLibraryFromItsFolder(const char* path);

}  // namespace install

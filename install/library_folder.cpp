/*
 * Finds the folder part of a library path and makes it the current directory for the life of a
 * scoped object. The library is then loaded inside that scope with file-system redirection on, and
 * the previous directory is restored afterwards. The folder split walks the path byte by byte and
 * skips the second byte of each double-byte character.
 */
#include "install/library_folder.h"

#include "platform/files.h"
#include "platform/redirection_record.h"
#include "platform/text.h"

namespace install {

std::string LibraryFolderOf(std::string_view path) {
  std::size_t start = 0;
  // A drive prefix is skipped and end starts after it, so "C:a.dll" keeps "C:" even though it has
  // no separator.
  if (path.size() >= 2 && path[1] == ':') start = 2;
  std::size_t end = start;  // one past the last separator
  for (std::size_t i = start; i < path.size(); ++i) {
    // The trail byte of a double-byte character can equal '\\', so it is stepped over and never
    // counted as a separator.
    if (platform::IsDBCSLeadByte(static_cast<std::uint8_t>(path[i])) && i + 1 < path.size()) {
      ++i;
      continue;
    }
    if (path[i] == '\\' || path[i] == '/') end = i + 1;
  }
  return std::string(path.substr(0, end));
}

CurrentDirectorySwitch::CurrentDirectorySwitch(const char* libraryPath) {
  if (!libraryPath) return;
  const std::string folder = LibraryFolderOf(libraryPath);
  if (folder.empty()) return;
  const platform::Dword n =
      platform::GetCurrentDirectoryA(static_cast<platform::Dword>(previous_.capacity()), previous_.data());
  // GetCurrentDirectoryA returns the needed size when the buffer is too small, so n >= capacity
  // means the path did not fit; without a full copy the destructor could not restore it.
  if (n == 0 || n >= previous_.capacity()) {
    previous_.Clear();
    return;
  }
  remembered_ = true;
  platform::SetCurrentDirectoryA(folder.c_str());
}

CurrentDirectorySwitch::~CurrentDirectorySwitch() {
  if (remembered_) platform::SetCurrentDirectoryA(previous_.c_str());
}

platform::LibraryHandle LoadLibraryFromItsFolder(const char* path) {
  if (!path) return platform::LibraryHandle();
  // Locals are destroyed in reverse order, so after LoadLibraryA returns the redirection scope
  // ends first and then the old directory comes back.
  CurrentDirectorySwitch inFolder(path);
  platform::RedirectionOnForLoading programsOwnSystemFolder;
  return platform::LibraryHandle(platform::LoadLibraryA(path));
}

}  // namespace install

// Taking the embedded package out of the program: resources of type "FILES".
#pragma once

#include <string>

#include "platform/types.h"

namespace package {

// The resource type of every part of the package.
inline constexpr const char* kFilesType = "FILES";
inline constexpr const char* kUpdateListName = "uplist.ini";
inline constexpr const char* kHistoryName = "msg.txt";

// Writes the bytes of resource (name, type) of module to fileName, creating or
// truncating it. Returns true only when the whole resource was written. A
// file that was created but not fully written stays behind; the caller
// deletes it. A missing or empty resource gives false.
bool ExtractResourceToFile(const char* fileName, platform::ModuleHandle module, const char* name,
                           const char* type);

// Sets out to resource (name, type) of module as text: its bytes up to its end
// or its first zero byte, whichever comes first, without any code page
// conversion. Returns false (out unchanged) for a null argument or a missing,
// empty or unloadable resource.
bool LoadResourceText(std::string& out, platform::ModuleHandle module, const char* name,
                      const char* type);

// Returns the payload resource name of file `file` of group `group`:
// "%02d%02d.bin", each number at least two digits ("0603.bin", "01123.bin").
std::string PayloadResourceName(int group, int file);

}  // namespace package

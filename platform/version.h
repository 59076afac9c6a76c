// Version resources of files (version.dll): the VS_VERSIONINFO block of a
// PE file and the values inside it.
#pragma once

#include "platform/types.h"

namespace platform {

// Returns the size of the buffer GetFileVersionInfoA needs for the version
// resource of the file at path (room for the resource and for the ANSI forms
// of its strings); 0 with the last error set when the file cannot be read
// (err::kFileNotFound, err::kAccessDenied for a folder, ...) or carries no
// version resource (err::kResourceDataNotFound, also for a file that is not
// a PE image).
Dword GetFileVersionInfoSizeA(const char* path);

// Copies the version resource of the file at path into data, a buffer of size
// bytes. Pass the size GetFileVersionInfoSizeA gave: Windows fills a smaller
// buffer only partly and VerQueryValueA may then read past it, so the
// simulated machine refuses one (err::kInsufficientBuffer). Returns false with
// the last error set when the file or its resource cannot be read.
bool GetFileVersionInfoA(const char* path, Dword size, void* data);

// Finds subBlock ("\" for the fixed file info, "\VarFileInfo\Translation",
// "\StringFileInfo\041104b0\ProductVersion"; names without regard to case) in
// a block that GetFileVersionInfoA filled. On success *value points into the
// block and *length is the value's size: bytes for binary values, and for
// strings the bytes of their ANSI form including its zero (0 for a block that
// holds no value). Returns false with err::kResourceTypeNotFound when there is
// no such block.
bool VerQueryValueA(const void* block, const char* subBlock, const void** value,
                    unsigned* length);

}  // namespace platform

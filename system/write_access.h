// Whether the current user may change the installed product: its folder
// (a probe file is created there and deleted again) and its registry keys.
#pragma once

namespace sys {

// true when the key HKEY_LOCAL_MACHINE\keyPath opens with full access (the
// key is closed again at once); false for a null path.
bool CanOpenKeyForWrite(const char* keyPath);

// true when the install folder is known, an empty file with a unique name
// beginning "tmp" can be created in it, and the product's App Paths key or,
// failing that, its uninstall key opens with full access. The probe file is
// deleted before the call returns, whatever the answer.
bool CheckFolderWritable();

}  // namespace sys

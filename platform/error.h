// The calling thread's last-error value, as the Windows operations set it.
#pragma once

#include "platform/types.h"

namespace platform {

// Returns the error code of the last platform operation that failed.
Dword GetLastError();
// Sets the thread's last-error value.
void SetLastError(Dword code);

}  // namespace platform

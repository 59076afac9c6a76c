/*
 * Forwards the platform's shell-execute call to the Windows shell; the compile-time checks keep
 * the portable show and error codes equal to the system's, so values pass through with no
 * translation.
 */
#include "platform/shell.h"
#include "platform/win32/windows_support.h"

#include <shellapi.h>

namespace platform {

static_assert(sw::kHide == SW_HIDE && sw::kShowNormal == SW_SHOWNORMAL && sw::kShow == SW_SHOW);
static_assert(se::kFileNotFound == SE_ERR_FNF && se::kPathNotFound == SE_ERR_PNF &&
              se::kAccessDenied == SE_ERR_ACCESSDENIED && se::kBadFormat == ERROR_BAD_FORMAT &&
              se::kNoAssociation == SE_ERR_NOASSOC && se::kLastError == SE_ERR_DLLNOTFOUND);

std::intptr_t ShellExecuteA(WindowHandle owner, const char* operation, const char* file,
                            const char* parameters, const char* directory, int showCommand) {
  // The system answers with an HINSTANCE; it is returned as an integer so callers can compare it
  // with the se:: codes.
  return reinterpret_cast<std::intptr_t>(::ShellExecuteA(
      static_cast<HWND>(owner), operation, file, parameters, directory, showCommand));
}

}  // namespace platform

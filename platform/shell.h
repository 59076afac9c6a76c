// Starting programs and opening files through the shell (shell32).
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace platform {

// How the started program shows its main window (the SW_ values).
// What ShellExecuteA returns when it fails: a value of 32 or less. Some are
// the plain Win32 error numbers, some the shell's own SE_ERR_ values.
namespace se {
inline constexpr std::intptr_t kOutOfMemory = 0;
inline constexpr std::intptr_t kFileNotFound = 2;   // SE_ERR_FNF
inline constexpr std::intptr_t kPathNotFound = 3;   // SE_ERR_PNF
inline constexpr std::intptr_t kAccessDenied = 5;   // SE_ERR_ACCESSDENIED
inline constexpr std::intptr_t kBadFormat = 11;     // ERROR_BAD_FORMAT: no program the system can run
inline constexpr std::intptr_t kNoAssociation = 31; // SE_ERR_NOASSOC: nothing opens this kind of file
// Results above this value are successes.
inline constexpr std::intptr_t kLastError = 32;
}  // namespace se

// Opens file with operation (null for the default verb, "open" to run a
// program) and parameters, in directory (null: the current one), its window
// shown as showCommand. A bare file name is looked for as the system looks
// for programs (the program's folder, the current folder, the system
// folder, the Windows folder). Returns a value above se::kLastError when the
// program was started (its outcome is not awaited), otherwise an se:: code:
// se::kFileNotFound for a missing file, also in a missing folder,
// se::kBadFormat for a file named as a program that is none, and
// se::kNoAssociation for another file or a verb the file does not have.
std::intptr_t ShellExecuteA(WindowHandle owner, const char* operation, const char* file,
                            const char* parameters, const char* directory, int showCommand);

}  // namespace platform

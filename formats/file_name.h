// The Windows rule for one level of a path (a file or folder name), in code
// page 932. A name breaks it when it is empty or "." or "..", holds a
// control character (0x00-0x1F) or one of \ / : * ? " < > | outside a
// double-byte character, ends in a dot or a space (Windows drops those, so
// the name would reach another file), or is a device name (CON, PRN, AUX,
// NUL, COM1-COM9, LPT1-LPT9, in any case, also with an extension), which
// opens the device instead of a file. Every other byte is allowed, 0x7F and
// the second byte of a double-byte character (which may be 0x5C or 0x7C)
// included.
#pragma once

#include <string>
#include <string_view>

namespace formats {

// Returns why name cannot be one level of a Windows path, as a phrase
// ("it ends in a dot or a space"), or "" when it can.
std::string WindowsNameProblem(std::string_view name);

// true when name can be one level of a Windows path.
inline bool IsWindowsFileName(std::string_view name) { return WindowsNameProblem(name).empty(); }

}  // namespace formats

#include "platform/text.h"
#include "platform/win32/windows_support.h"

namespace platform {

// Tells whether a byte starts a double-byte character in the system's current code page.
bool IsDBCSLeadByte(std::uint8_t byte) { return ::IsDBCSLeadByte(byte) != FALSE; }

}  // namespace platform

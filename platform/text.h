// Character rules of the system's ANSI code page (932 on the target systems),
// for code that walks 8-bit texts character by character.
#pragma once

#include <cstdint>

namespace platform {

// true when byte starts a two-byte character in the system's ANSI code page,
// so that the byte after it is the second half of that character and never a
// separator of its own.
bool IsDBCSLeadByte(std::uint8_t byte);

}  // namespace platform

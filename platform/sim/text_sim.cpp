/*
 * Answers lead-byte checks with the code page 932 rules.
 */
#include "formats/cp932.h"
#include "platform/text.h"

namespace platform {

bool IsDBCSLeadByte(std::uint8_t byte) { return formats::IsCp932LeadByte(byte); }

}  // namespace platform

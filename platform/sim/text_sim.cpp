#include "platform/sim/codepage.h"
#include "platform/text.h"

namespace platform {

bool IsDBCSLeadByte(std::uint8_t byte) { return sim::IsDbcsLeadByte(byte); }

}  // namespace platform

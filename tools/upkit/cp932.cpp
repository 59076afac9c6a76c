#include "tools/upkit/cp932.h"

#include <cstdint>

namespace upkit {

using formats::IsCp932LeadByte;

std::string Cp932FileName(std::string_view path) {
  size_t nameStart = std::string_view::npos;
  for (size_t i = 0; i < path.size();) {
    const auto b = static_cast<uint8_t>(path[i]);
    if (IsCp932LeadByte(b) && i + 1 < path.size()) {
      i += 2;
      continue;
    }
    if (b == '\\') nameStart = i + 1;
    ++i;
  }
  if (nameStart == std::string_view::npos) return {};
  return std::string(path.substr(nameStart));
}

}  // namespace upkit

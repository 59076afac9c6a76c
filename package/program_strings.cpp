#include "package/program_strings.h"

#include <vector>

#include "platform/resources.h"

namespace package {

bool LoadProgramString(unsigned id, std::string* out, std::size_t maxBytes) {
  if (!out) return false;
  out->clear();
  // One byte more than allowed shows a text that is too long: LoadStringA
  // cuts silently, and a cut key path would name another key.
  std::vector<char> buffer(maxBytes + 2, '\0');
  const int length = platform::LoadStringA(platform::GetModuleHandleA(nullptr), id, buffer.data(),
                                           static_cast<int>(buffer.size()));
  if (length <= 0 || static_cast<std::size_t>(length) > maxBytes) return false;
  out->assign(buffer.data(), static_cast<std::size_t>(length));
  return true;
}

std::string ProgramString(unsigned id) {
  std::string text;
  LoadProgramString(id, &text);
  return text;
}

}  // namespace package

#include "package/path_text.h"

#include <cstdint>

#include "platform/text.h"

namespace package {

namespace {

// Returns the length of the character that starts at text[i]: 2 for a lead
// byte with a byte after it, else 1.
std::size_t CharacterLength(std::string_view text, std::size_t i) {
  return platform::IsDBCSLeadByte(static_cast<std::uint8_t>(text[i])) && i + 1 < text.size() ? 2 : 1;
}

// Returns the position just after the last "\" of path, or npos.
std::size_t AfterLastSeparator(std::string_view path) {
  std::size_t after = std::string_view::npos;
  for (std::size_t i = 0; i < path.size(); i += CharacterLength(path, i)) {
    if (path[i] == '\\') after = i + 1;
  }
  return after;
}

}  // namespace

bool EndsWithCharacter(std::string_view text, char c) {
  std::size_t i = 0;
  std::size_t last = text.size();  // start of the last character
  while (i < text.size()) {
    last = i;
    i += CharacterLength(text, i);
  }
  return last + 1 == text.size() && text[last] == c;
}

bool EndsWithText(std::string_view text, std::string_view ending) {
  if (ending.size() > text.size()) return false;
  const std::size_t start = text.size() - ending.size();
  std::size_t i = 0;
  while (i < start) i += CharacterLength(text, i);
  return i == start && text.substr(start) == ending;
}

std::string_view FileNameOfPath(std::string_view path) {
  const std::size_t after = AfterLastSeparator(path);
  return after == std::string_view::npos ? std::string_view() : path.substr(after);
}

std::string_view FolderOfPath(std::string_view path) {
  const std::size_t after = AfterLastSeparator(path);
  return after == std::string_view::npos ? std::string_view() : path.substr(0, after);
}

}  // namespace package

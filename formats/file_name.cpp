/*
 * Checks one path level against the Windows naming rule, moving through the name one code page 932
 * character at a time. Because of this stepping, the trail byte of a double-byte character is
 * never read as a control character, a forbidden sign or a final dot. The first problem found is
 * returned as a phrase, and the device-name test comes last.
 */
#include "formats/file_name.h"

#include <array>

#include "formats/cp932.h"

namespace formats {
namespace {

// true when the name before its first dot (blanks before the dot dropped,
// as Windows drops them) is a device name.
bool IsDeviceName(std::string_view name) {
  // When there is no dot, find gives npos and the whole name is the base. For example, "con .txt"
  // becomes "con", then "CON", which is a device.
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string upper(base);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  }
  static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
  for (std::string_view device : kPlain) {
    if (upper == device) return true;
  }
  // Only one digit from 1 to 9 counts, so "COM0" and "COM10" are accepted.
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

}  // namespace

std::string WindowsNameProblem(std::string_view name) {
  if (name.empty()) return "an empty name";
  if (name == "." || name == "..") return "a dot name, which stands for a folder itself";
  std::size_t last = 0;
  // Stepping by character length skips trail bytes, and last ends at the start of the final
  // character.
  for (std::size_t i = 0; i < name.size(); i += Cp932CharLength(name, i)) {
    last = i;
    if (Cp932CharLength(name, i) == 2) continue;
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20) return "it holds a control character";
    if (std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos)
      return std::string("it holds the character '") + static_cast<char>(c) + "'";
  }
  // A name that ends in a double-byte character does not end in a dot or space, even if its trail
  // byte is 0x2E or 0x20.
  if (Cp932CharLength(name, last) == 1 && (name[last] == '.' || name[last] == ' '))
    return "it ends in a dot or a space";
  if (IsDeviceName(name)) return "it is a device name";
  return {};
}

}  // namespace formats

// Fixed-width 8-bit texts: the buffers of the described model (260 bytes for
// a path, 272 for a suite folder, ...) held so that nothing can run past them.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace install {

// A zero-terminated text in a buffer of Width bytes, so it holds at most
// Width - 1 characters. Every operation of its own keeps that limit and
// refuses (or cuts, where its name says so) rather than overrun. data() hands
// the buffer to a platform call that writes at most capacity() bytes; a
// hidden guard byte keeps the text terminated even if such a writer fills
// every byte, and Seal() cuts it back to the width's limit.
template <std::size_t Width>
class FixedText {
  static_assert(Width >= 1, "a text needs room for its terminator");

 public:
  static constexpr std::size_t kWidth = Width;

  FixedText() = default;
  // Makes a text of s; an s that does not fit leaves the text empty.
  explicit FixedText(std::string_view s) { Assign(s); }

  // Returns the buffer size that writers may fill, terminator included.
  static constexpr std::size_t capacity() { return Width; }
  // Returns the most characters the text can hold.
  static constexpr std::size_t max_size() { return Width - 1; }

  // Returns the text's length in bytes (up to its first zero).
  std::size_t size() const {
    const void* end = std::memchr(buffer_, '\0', Width);
    return end ? static_cast<std::size_t>(static_cast<const char*>(end) - buffer_) : Width;
  }
  // true when the text is empty.
  bool empty() const { return buffer_[0] == '\0'; }
  // Returns the zero-terminated text.
  const char* c_str() const { return buffer_; }
  // Returns the writable buffer of capacity() bytes.
  char* data() { return buffer_; }
  // Returns the text as a view.
  std::string_view view() const { return std::string_view(buffer_, size()); }
  // Returns a copy as a std::string.
  std::string str() const { return std::string(view()); }
  // Returns the last byte, or '\0' for an empty text.
  char back() const {
    const std::size_t n = size();
    return n ? buffer_[n - 1] : '\0';
  }

  // Empties the text.
  void Clear() { buffer_[0] = '\0'; }
  // Cuts the text to max_size() bytes after a foreign writer filled data().
  void Seal() { buffer_[Width - 1] = '\0'; }

  // Replaces the text with s (up to its first zero) when it fits; returns
  // false and leaves the text as it was when it does not.
  bool Assign(std::string_view s) {
    s = s.substr(0, s.find('\0'));
    if (s.size() > max_size()) return false;
    std::memcpy(buffer_, s.data(), s.size());
    buffer_[s.size()] = '\0';
    return true;
  }
  // Replaces the text with s cut to max_size() bytes, as a fixed-width
  // reader would store it; returns true when nothing was cut.
  bool AssignCut(std::string_view s) {
    s = s.substr(0, s.find('\0'));
    const bool fits = s.size() <= max_size();
    if (!fits) s = s.substr(0, max_size());
    std::memcpy(buffer_, s.data(), s.size());
    buffer_[s.size()] = '\0';
    return fits;
  }
  // Appends s (up to its first zero) when the result fits; returns false and
  // leaves the text as it was when it does not. A text that a foreign writer
  // filled to every byte (not yet sealed) is already past its limit, so
  // nothing is appended to it.
  bool Append(std::string_view s) {
    s = s.substr(0, s.find('\0'));
    const std::size_t n = size();
    if (n > max_size() || s.size() > max_size() - n) return false;
    std::memcpy(buffer_ + n, s.data(), s.size());
    buffer_[n + s.size()] = '\0';
    return true;
  }
  // Appends one character when it fits; false otherwise.
  bool Append(char c) { return c != '\0' && Append(std::string_view(&c, 1)); }

  friend bool operator==(const FixedText& a, std::string_view b) { return a.view() == b; }

 private:
  char buffer_[Width + 1] = {};  // the last byte is the guard and stays zero
};

// The width of a path buffer (MAX_PATH).
inline constexpr std::size_t kPathWidth = 260;
using PathText = FixedText<kPathWidth>;

}  // namespace install

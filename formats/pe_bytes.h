// Bounds-checked little-endian reading shared by the resource parsers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace formats::pe {

// A read position over a byte span. Any read that would pass the end fails,
// returns zero or an empty value, and leaves the cursor failed for good, so a
// parser can read a whole fixed-size header and check ok() once afterwards.
class ByteCursor {
 public:
  explicit ByteCursor(std::span<const uint8_t> bytes, size_t pos = 0)
      : bytes_(bytes), pos_(pos) {}

  // Returns true while no read has failed.
  bool ok() const { return ok_; }
  // Returns the offset of the next read from the start of the span.
  size_t pos() const { return pos_; }
  // Returns the number of bytes left before the end (0 once past it).
  size_t remaining() const { return pos_ < bytes_.size() ? bytes_.size() - pos_ : 0; }
  // Returns the whole span the cursor walks.
  std::span<const uint8_t> bytes() const { return bytes_; }

  // Moves to an absolute offset; an offset past the end fails the next read.
  void Seek(size_t pos) { pos_ = pos; }
  // Advances by n bytes, failing when that passes the end.
  void Skip(size_t n) {
    if (!Has(n)) { Fail(); return; }
    pos_ += n;
  }
  // Rounds the position up to a multiple of alignment (a power of two),
  // counted from the start of the span. Never fails by itself.
  void AlignTo(size_t alignment) { pos_ = (pos_ + alignment - 1) & ~(alignment - 1); }

  // Returns the next byte, or 0 after failing.
  uint8_t U8() {
    if (!Has(1)) return Fail(), 0;
    return bytes_[pos_++];
  }
  // Returns the next little-endian 16-bit value, or 0 after failing.
  uint16_t U16() {
    if (!Has(2)) return Fail(), 0;
    uint16_t v = static_cast<uint16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  // Returns the next little-endian signed 16-bit value, or 0 after failing.
  int16_t I16() { return static_cast<int16_t>(U16()); }
  // Returns the next little-endian 32-bit value, or 0 after failing.
  uint32_t U32() {
    if (!Has(4)) return Fail(), 0;
    uint32_t v = static_cast<uint32_t>(bytes_[pos_]) |
                 (static_cast<uint32_t>(bytes_[pos_ + 1]) << 8) |
                 (static_cast<uint32_t>(bytes_[pos_ + 2]) << 16) |
                 (static_cast<uint32_t>(bytes_[pos_ + 3]) << 24);
    pos_ += 4;
    return v;
  }
  // Returns the next little-endian 64-bit value, or 0 after failing.
  uint64_t U64() {
    uint64_t lo = U32();
    uint64_t hi = U32();
    return ok_ ? (lo | (hi << 32)) : 0;
  }
  // Returns a view of the next n bytes, or an empty view after failing.
  std::span<const uint8_t> Bytes(size_t n) {
    if (!Has(n)) return Fail(), std::span<const uint8_t>();
    auto out = bytes_.subspan(pos_, n);
    pos_ += n;
    return out;
  }
  // Returns the NUL-terminated UTF-16 string that starts here and moves past
  // its terminator; fails when the terminator is missing before the end.
  std::u16string Utf16z() {
    std::u16string out;
    for (;;) {
      uint16_t c = U16();
      if (!ok_) return {};
      if (c == 0) return out;
      out.push_back(static_cast<char16_t>(c));
    }
  }
  // Returns n UTF-16 code units (no terminator expected), or an empty string
  // after failing. The bounds are checked before anything is allocated.
  std::u16string Utf16(size_t n) {
    if (n > remaining() / 2) return Fail(), std::u16string();
    std::u16string out(n, u'\0');
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<char16_t>(U16());
    return out;
  }

 private:
  bool Has(size_t n) const { return ok_ && pos_ <= bytes_.size() && n <= bytes_.size() - pos_; }
  void Fail() { ok_ = false; }

  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace formats::pe

// One move-only owner for every kind of platform handle.
#pragma once

#include <utility>

namespace platform {

// Owns a handle value and releases it through Traits::Close when it goes out
// of scope. Traits gives the value type, the invalid value and the release.
template <class Traits>
class ScopedHandle {
 public:
  using Value = typename Traits::Value;

  ScopedHandle() = default;
  explicit ScopedHandle(Value v) : value_(v) {}
  ~ScopedHandle() { Reset(); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ScopedHandle(ScopedHandle&& o) noexcept : value_(o.Release()) {}
  ScopedHandle& operator=(ScopedHandle&& o) noexcept {
    if (this != &o) {
      Reset();
      value_ = o.Release();
    }
    return *this;
  }

  // true when a handle is held.
  bool IsValid() const { return Traits::IsValid(value_); }
  explicit operator bool() const { return IsValid(); }
  Value Get() const { return value_; }

  // Gives up ownership without releasing; returns the handle.
  Value Release() { return std::exchange(value_, Traits::Invalid()); }

  // Releases the held handle, if any; returns true when the release succeeded
  // or nothing was held.
  bool Reset() {
    bool ok = true;
    if (IsValid()) ok = Traits::Close(value_);
    value_ = Traits::Invalid();
    return ok;
  }

 private:
  Value value_ = Traits::Invalid();
};

}  // namespace platform

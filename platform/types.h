// Portable types and constants of the Windows operations the updater uses.
// The values are the documented Windows ones; the win32 backend checks them
// against <windows.h> at compile time.
#pragma once

#include <cstdint>

namespace platform {

using Dword = std::uint32_t;
using Word = std::uint16_t;

// Opaque handles. On Win32 they are the real handle values; in the simulated
// machine they are tokens that only the simulation interprets.
using RawHandle = void*;
using ModuleHandle = void*;
using WindowHandle = void*;
using IconHandle = void*;
using CursorHandle = void*;
using DeviceContext = void*;

inline const RawHandle kInvalidHandle = reinterpret_cast<RawHandle>(static_cast<std::intptr_t>(-1));

// A Windows FILETIME: 100 ns intervals since 1601-01-01 UTC, in two halves.
struct FileTime {
  Dword low = 0;
  Dword high = 0;
  std::uint64_t Value() const { return (std::uint64_t{high} << 32) | low; }
  static FileTime FromValue(std::uint64_t v) {
    return {static_cast<Dword>(v), static_cast<Dword>(v >> 32)};
  }
  friend bool operator==(const FileTime&, const FileTime&) = default;
};

// Resource names and types follow the Win32 convention: a pointer whose value
// is below 0x10000 carries an integer id, anything else is a zero-terminated name.
inline const char* MakeIntResource(Word id) {
  return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(id));
}
inline bool IsIntResource(const char* p) {
  return (reinterpret_cast<std::uintptr_t>(p) >> 16) == 0;
}
inline Word ResourceIdOf(const char* p) {
  return static_cast<Word>(reinterpret_cast<std::uintptr_t>(p));
}

// How a window is shown (ShowWindow, and the program a shell start opens).
namespace sw {
inline constexpr int kHide = 0;
inline constexpr int kShowNormal = 1;
inline constexpr int kShowMinimized = 2;
inline constexpr int kShow = 5;
inline constexpr int kMinimize = 6;
inline constexpr int kRestore = 9;
}  // namespace sw

namespace rt {
inline constexpr Word kIcon = 3;
inline constexpr Word kDialog = 5;
inline constexpr Word kString = 6;
inline constexpr Word kGroupIcon = 14;
inline constexpr Word kVersion = 16;
}  // namespace rt

// Error codes (GetLastError).
namespace err {
inline constexpr Dword kSuccess = 0;
inline constexpr Dword kFileNotFound = 2;
inline constexpr Dword kPathNotFound = 3;
inline constexpr Dword kAccessDenied = 5;
inline constexpr Dword kInvalidHandle = 6;
inline constexpr Dword kNotEnoughMemory = 8;
inline constexpr Dword kInvalidData = 13;
inline constexpr Dword kSharingViolation = 32;
inline constexpr Dword kHandleEof = 38;
inline constexpr Dword kFileExists = 80;
inline constexpr Dword kInvalidParameter = 87;
inline constexpr Dword kInsufficientBuffer = 122;
inline constexpr Dword kInvalidName = 123;
inline constexpr Dword kModNotFound = 126;
inline constexpr Dword kProcNotFound = 127;
inline constexpr Dword kDirNotEmpty = 145;
inline constexpr Dword kBadPathname = 161;
inline constexpr Dword kBadExeFormat = 193;
inline constexpr Dword kAlreadyExists = 183;
inline constexpr Dword kMoreData = 234;
inline constexpr Dword kNoMoreItems = 259;
inline constexpr Dword kDirectory = 267;
inline constexpr Dword kKeyDeleted = 1018;
inline constexpr Dword kInvalidWindowHandle = 1400;
inline constexpr Dword kInvalidIndex = 1413;
inline constexpr Dword kResourceDataNotFound = 1812;
inline constexpr Dword kResourceTypeNotFound = 1813;
inline constexpr Dword kResourceNameNotFound = 1814;
inline constexpr Dword kResourceLangNotFound = 1815;
}  // namespace err

// CreateFileA arguments.
inline constexpr Dword kGenericRead = 0x80000000u;
inline constexpr Dword kGenericWrite = 0x40000000u;
inline constexpr Dword kDelete = 0x00010000u;  // the right to delete (DELETE)
inline constexpr Dword kFileShareRead = 0x1;
inline constexpr Dword kFileShareWrite = 0x2;
inline constexpr Dword kFileShareDelete = 0x4;
inline constexpr Dword kCreateNew = 1;
inline constexpr Dword kCreateAlways = 2;
inline constexpr Dword kOpenExisting = 3;
inline constexpr Dword kOpenAlways = 4;
inline constexpr Dword kTruncateExisting = 5;

// File attributes.
inline constexpr Dword kAttrReadOnly = 0x1;
inline constexpr Dword kAttrHidden = 0x2;
inline constexpr Dword kAttrSystem = 0x4;
inline constexpr Dword kAttrDirectory = 0x10;
inline constexpr Dword kAttrArchive = 0x20;
inline constexpr Dword kAttrNormal = 0x80;
inline constexpr Dword kAttrTemporary = 0x100;
inline constexpr Dword kInvalidFileAttributes = 0xFFFFFFFFu;

inline constexpr Dword kMaxPath = 260;

}  // namespace platform

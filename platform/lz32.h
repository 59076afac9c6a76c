// The binary interface of the system's expansion library, "LZ32.DLL", which
// the updater loads at run time: the structure its open call fills, the open
// flags, and the signatures of its exports. The library itself is the
// system's (or, on the simulated machine, the simulation's).
#pragma once

#include <cstdint>

#include "platform/library.h"
#include "platform/types.h"

namespace platform {

// The OFSTRUCT that LZOpenFileA fills: 136 bytes.
struct OfStruct {
  std::uint8_t cBytes = sizeof(OfStruct);
  std::uint8_t fFixedDisk = 0;
  Word nErrCode = 0;
  Word reserved1 = 0;
  Word reserved2 = 0;
  char szPathName[128] = {};
};
static_assert(sizeof(OfStruct) == 136);

// LZOpenFileA's style flags (OF_READ, OF_CREATE).
inline constexpr Word kOfRead = 0x0000;
inline constexpr Word kOfCreate = 0x1000;

// The exports' signatures, by export name.
namespace lz32 {
using LzStartFn = int(UPD_WINAPI*)();                                  // "LZStart"
using LzDoneFn = void(UPD_WINAPI*)();                                  // "LZDone"
using CopyLzFileFn = long(UPD_WINAPI*)(int, int);                      // "CopyLZFile"
using LzCopyFn = long(UPD_WINAPI*)(int, int);                          // "LZCopy"
using LzInitFn = int(UPD_WINAPI*)(int);                                // "LZInit"
using GetExpandedNameAFn = int(UPD_WINAPI*)(char*, char*);             // "GetExpandedNameA"
using LzOpenFileAFn = int(UPD_WINAPI*)(char*, OfStruct*, Word);        // "LZOpenFileA"
using LzSeekFn = long(UPD_WINAPI*)(int, long, int);                    // "LZSeek"
using LzReadFn = int(UPD_WINAPI*)(int, char*, int);                    // "LZRead"
using LzCloseFn = void(UPD_WINAPI*)(int);                              // "LZClose"
}  // namespace lz32

}  // namespace platform

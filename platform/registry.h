// The registry: keys opened and created under the predefined roots, typed
// values read, written and deleted, subkeys and values enumerated.
//
// Every operation returns the Win32 error code the Windows call returns
// (err::kSuccess, 0, on success); none sets the last error. Names are ANSI
// (the system code page) and compared without regard to case.
#pragma once

#include <cstdint>

#include "platform/scoped_handle.h"
#include "platform/types.h"

namespace platform {

// A registry key as the Windows calls take it: a predefined root or a key
// that RegOpenKeyExA / RegCreateKeyExA opened.
using Hkey = void*;

// Returns the predefined root key with the documented Windows value.
inline Hkey PredefinedKey(std::uint32_t value) {
  return reinterpret_cast<Hkey>(static_cast<std::uintptr_t>(value));
}
inline const Hkey kHkeyClassesRoot = PredefinedKey(0x80000000u);
inline const Hkey kHkeyCurrentUser = PredefinedKey(0x80000001u);
inline const Hkey kHkeyLocalMachine = PredefinedKey(0x80000002u);
inline const Hkey kHkeyUsers = PredefinedKey(0x80000003u);

// Access rights of a key handle (REGSAM).
inline constexpr Dword kKeyQueryValue = 0x0001;
inline constexpr Dword kKeySetValue = 0x0002;
inline constexpr Dword kKeyCreateSubKey = 0x0004;
inline constexpr Dword kKeyEnumerateSubKeys = 0x0008;
inline constexpr Dword kKeyNotify = 0x0010;
inline constexpr Dword kKeyCreateLink = 0x0020;
inline constexpr Dword kKeyWow64_64Key = 0x0100;
inline constexpr Dword kKeyWow64_32Key = 0x0200;
inline constexpr Dword kRegDelete = 0x00010000;
inline constexpr Dword kReadControl = 0x00020000;
inline constexpr Dword kWriteDac = 0x00040000;
inline constexpr Dword kWriteOwner = 0x00080000;
inline constexpr Dword kMaximumAllowed = 0x02000000;
inline constexpr Dword kKeyRead = 0x20019;
inline constexpr Dword kKeyWrite = 0x20006;
inline constexpr Dword kKeyAllAccess = 0xF003F;

// Value types.
inline constexpr Dword kRegNone = 0;
inline constexpr Dword kRegSz = 1;
inline constexpr Dword kRegExpandSz = 2;
inline constexpr Dword kRegBinary = 3;
inline constexpr Dword kRegDword = 4;
inline constexpr Dword kRegMultiSz = 7;
inline constexpr Dword kRegQword = 11;

// RegCreateKeyExA: options and what the call did.
inline constexpr Dword kRegOptionNonVolatile = 0;
inline constexpr Dword kRegCreatedNewKey = 1;
inline constexpr Dword kRegOpenedExistingKey = 2;

struct KeyHandleTraits {
  using Value = Hkey;
  static Value Invalid() { return nullptr; }
  static bool IsValid(Value v) { return v != nullptr; }
  // Closes an opened key; closing a predefined root does nothing and succeeds.
  static bool Close(Value v);
};
// An open registry key; closed when it goes out of scope.
using KeyHandle = ScopedHandle<KeyHandleTraits>;

// Opens subKey under key (a root or an open key; a null or empty subKey opens
// key itself again) with the access rights asked for. Returns
// err::kFileNotFound when a level is missing, err::kAccessDenied when the
// rights are refused, err::kBadPathname for a path that starts with "\".
// *result is reset first and holds the key only on success.
Dword RegOpenKeyExA(Hkey key, const char* subKey, Dword options, Dword access, KeyHandle* result);

// Opens subKey under key, creating every missing level. *disposition (when
// given) tells whether the last level was created (kRegCreatedNewKey) or
// already existed (kRegOpenedExistingKey). Errors as RegOpenKeyExA, and
// err::kAccessDenied when a level may not be created.
Dword RegCreateKeyExA(Hkey key, const char* subKey, Dword options, Dword access,
                      KeyHandle* result, Dword* disposition);

// Reads a value (null or "" names the key's default value). *type (when
// given) receives its type. With data null, *size receives the size the data
// needs. Otherwise *size gives the buffer's size on entry and holds the number
// of bytes stored on return; a buffer that is too small gives err::kMoreData
// with *size set to the size needed and the buffer's content undefined.
// Strings are returned exactly as stored: one written without its zero comes
// back without it, counted in *size, and only when the buffer has room to
// spare is a zero placed after the counted bytes. Data without size is
// err::kInvalidParameter; a missing value is err::kFileNotFound. Needs
// kKeyQueryValue on the handle.
Dword RegQueryValueExA(Hkey key, const char* valueName, Dword* type, void* data, Dword* size);

// Writes a value of the given type from size bytes of data (null name: the
// default value). As on Windows, a string type whose counted bytes do not end
// in a zero while the byte just after them is one is stored with that zero.
// Needs kKeySetValue on the handle.
Dword RegSetValueExA(Hkey key, const char* valueName, Dword type, const void* data, Dword size);

// Deletes a value; err::kFileNotFound when it does not exist. Needs
// kKeySetValue on the handle.
Dword RegDeleteValueA(Hkey key, const char* valueName);

// Deletes subKey under key (an empty subKey deletes key itself). A key that
// has subkeys is not deleted: err::kAccessDenied. A handle still open on a
// deleted key answers err::kKeyDeleted from then on.
Dword RegDeleteKeyA(Hkey key, const char* subKey);

// Copies the name of subkey number index (in the registry's order: sorted by
// name without regard to case) into name; *nameSize gives the buffer's size
// in bytes on entry and holds the name's length without its zero on return.
// err::kNoMoreItems past the last subkey, err::kMoreData when the name and
// its zero do not fit (then *nameSize is left as it was). Needs
// kKeyEnumerateSubKeys on the handle.
Dword RegEnumKeyExA(Hkey key, Dword index, char* name, Dword* nameSize);

// Copies the name of value number index into name (sizes as RegEnumKeyExA),
// its type into *type and its data into data with *dataSize as for
// RegQueryValueExA; type, data and dataSize may be null. The order of values
// is the registry's own and not part of the contract. Needs kKeyQueryValue.
Dword RegEnumValueA(Hkey key, Dword index, char* name, Dword* nameSize, Dword* type, void* data,
                    Dword* dataSize);

}  // namespace platform

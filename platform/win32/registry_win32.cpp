/*
 * Maps the portable registry layer onto the Win32 registry API, casting the opaque Hkey to HKEY
 * and returning each LONG status as a Dword error code, 0 on success. Opened keys come back as
 * KeyHandle objects whose Close calls RegCloseKey, except for the four predefined roots, which are
 * never passed to it. Sizes and types travel through locals and are written back only on success
 * or, where stated, on kMoreData, so callers can learn the size they need. The static_asserts stop
 * the build if a portable access mask, value type or option differs from <windows.h>.
 */
#include "platform/registry.h"
#include "platform/win32/windows_support.h"

namespace platform {

static_assert(sizeof(Hkey) == sizeof(HKEY));
static_assert(kKeyQueryValue == KEY_QUERY_VALUE && kKeySetValue == KEY_SET_VALUE &&
              kKeyCreateSubKey == KEY_CREATE_SUB_KEY &&
              kKeyEnumerateSubKeys == KEY_ENUMERATE_SUB_KEYS && kKeyNotify == KEY_NOTIFY &&
              kKeyCreateLink == KEY_CREATE_LINK && kKeyWow64_64Key == KEY_WOW64_64KEY &&
              kKeyWow64_32Key == KEY_WOW64_32KEY && kRegDelete == DELETE &&
              kReadControl == READ_CONTROL && kWriteDac == WRITE_DAC &&
              kWriteOwner == WRITE_OWNER && kMaximumAllowed == MAXIMUM_ALLOWED);
static_assert(kKeyRead == KEY_READ && kKeyWrite == KEY_WRITE && kKeyAllAccess == KEY_ALL_ACCESS);
static_assert(kRegNone == REG_NONE && kRegSz == REG_SZ && kRegExpandSz == REG_EXPAND_SZ &&
              kRegBinary == REG_BINARY && kRegDword == REG_DWORD &&
              kRegMultiSz == REG_MULTI_SZ && kRegQword == REG_QWORD);
static_assert(kRegOptionNonVolatile == REG_OPTION_NON_VOLATILE &&
              kRegCreatedNewKey == REG_CREATED_NEW_KEY &&
              kRegOpenedExistingKey == REG_OPENED_EXISTING_KEY);
static_assert(err::kBadPathname == ERROR_BAD_PATHNAME && err::kKeyDeleted == ERROR_KEY_DELETED);

namespace {

HKEY Native(Hkey key) { return static_cast<HKEY>(key); }

// true for the four roots this layer names, which RegCloseKey need not see.
bool IsPredefined(Hkey key) {
  return key == kHkeyClassesRoot || key == kHkeyCurrentUser || key == kHkeyLocalMachine ||
         key == kHkeyUsers;
}

// Passes a LONG result on as this layer's error code.
Dword Result(LONG rc) { return static_cast<Dword>(rc); }

}  // namespace

bool KeyHandleTraits::Close(Value v) {
  // Closing a root counts as success without calling Windows, so a KeyHandle may hold a root.
  if (IsPredefined(v)) return true;
  return ::RegCloseKey(Native(v)) == ERROR_SUCCESS;
}

Dword RegOpenKeyExA(Hkey key, const char* subKey, Dword options, Dword access, KeyHandle* result) {
  // Cleared first so that on failure result holds no key from an earlier use.
  result->Reset();
  HKEY opened = nullptr;
  LONG rc = ::RegOpenKeyExA(Native(key), subKey, options, access, &opened);
  if (rc == ERROR_SUCCESS) *result = KeyHandle(opened);
  return Result(rc);
}

Dword RegCreateKeyExA(Hkey key, const char* subKey, Dword options, Dword access,
                      KeyHandle* result, Dword* disposition) {
  result->Reset();
  HKEY opened = nullptr;
  DWORD what = 0;
  // A null subKey becomes the empty string, which opens key itself again; no class name and no
  // security attributes are given.
  LONG rc = ::RegCreateKeyExA(Native(key), subKey ? subKey : "", 0, nullptr, options, access,
                              nullptr, &opened, &what);
  if (rc == ERROR_SUCCESS) {
    *result = KeyHandle(opened);
    // Set only on success, to kRegCreatedNewKey or kRegOpenedExistingKey.
    if (disposition) *disposition = what;
  }
  return Result(rc);
}

Dword RegQueryValueExA(Hkey key, const char* valueName, Dword* type, void* data, Dword* size) {
  DWORD t = 0;
  // n carries the buffer size in and the value size out. A null size pointer reaches Windows as
  // null, which Windows accepts only when data is null too.
  DWORD n = size ? *size : 0;
  LONG rc = ::RegQueryValueExA(Native(key), valueName, nullptr, &t, static_cast<BYTE*>(data),
                               size ? &n : nullptr);
  // On kMoreData the size is the number of bytes needed: a 40-byte value asked for with a 16-byte
  // buffer returns kMoreData and *size 40, and the type is still reported.
  if (type && (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA)) *type = t;
  if (size && (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA)) *size = n;
  return Result(rc);
}

// size counts bytes; for kRegSz it includes the terminating zero.
Dword RegSetValueExA(Hkey key, const char* valueName, Dword type, const void* data, Dword size) {
  return Result(
      ::RegSetValueExA(Native(key), valueName, 0, type, static_cast<const BYTE*>(data), size));
}

Dword RegDeleteValueA(Hkey key, const char* valueName) {
  return Result(::RegDeleteValueA(Native(key), valueName));
}

Dword RegDeleteKeyA(Hkey key, const char* subKey) {
  // Removes only a key without subkeys.
  return Result(::RegDeleteKeyA(Native(key), subKey));
}

Dword RegEnumKeyExA(Hkey key, Dword index, char* name, Dword* nameSize) {
  // nameSize holds the buffer size in characters; on success it becomes the name length without
  // the zero. Enumeration ends with kNoMoreItems.
  DWORD n = nameSize ? *nameSize : 0;
  LONG rc = ::RegEnumKeyExA(Native(key), index, name, nameSize ? &n : nullptr, nullptr, nullptr,
                            nullptr, nullptr);
  if (nameSize && rc == ERROR_SUCCESS) *nameSize = n;
  return Result(rc);
}

Dword RegEnumValueA(Hkey key, Dword index, char* name, Dword* nameSize, Dword* type, void* data,
                    Dword* dataSize) {
  DWORD n = nameSize ? *nameSize : 0;
  DWORD t = 0;
  DWORD d = dataSize ? *dataSize : 0;
  LONG rc = ::RegEnumValueA(Native(key), index, name, nameSize ? &n : nullptr, nullptr, &t,
                            static_cast<BYTE*>(data), dataSize ? &d : nullptr);
  if (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) {
    // The name length is passed back only on full success, while type and data size are also
    // passed back on kMoreData so the caller can grow the data buffer and ask again with the same
    // index.
    if (nameSize && rc == ERROR_SUCCESS) *nameSize = n;
    if (type) *type = t;
    if (dataSize) *dataSize = d;
  }
  return Result(rc);
}

}  // namespace platform

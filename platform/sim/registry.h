// The simulated machine's registry: three root keys, each a tree of keys that
// hold typed values, and HKEY_CLASSES_ROOT as a view of one of them. It is a
// plain copyable value, so a test can snapshot a machine's registry and
// compare it later. Keys are stored where they really are; how a 32-bit
// program's paths map to them on a 64-bit machine is registry_view.h.
//
// Names are ANSI (code page 932) strings, compared ignoring case with
// formats::FoldName; each key and value keeps the spelling it was created with and
// its place in creation order. Value data is stored as the bytes a program
// gave RegSetValueExA, never normalised, so whatever was written (a string
// with or without its terminating zero, a DWORD of three bytes) reads back
// exactly.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::sim {

// Value types, with the numbers Windows gives them. Any other number is kept
// as it is and its data treated as raw bytes.
inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegDwordBigEndian = 5;
inline constexpr uint32_t kRegLink = 6;
inline constexpr uint32_t kRegMultiSz = 7;
inline constexpr uint32_t kRegQword = 11;

enum class RootKey { kLocalMachine, kCurrentUser, kClassesRoot, kUsers };

// The roots that hold keys of their own. HKEY_CLASSES_ROOT is not one of them:
// it is a view of HKEY_LOCAL_MACHINE\Software\Classes, and every operation
// on it works there.
inline constexpr std::array<RootKey, 3> kAllRootKeys = {RootKey::kLocalMachine, RootKey::kCurrentUser,
                                                        RootKey::kUsers};

// The path under HKEY_LOCAL_MACHINE that HKEY_CLASSES_ROOT shows.
inline constexpr std::string_view kClassesRootPath = "Software\\Classes";

// Returns the full name of a root key, e.g. "HKEY_LOCAL_MACHINE".
std::string_view RootKeyName(RootKey root);

// Returns the root key a full name (any case) stands for; short forms such as
// "HKLM" are not names of root keys and give nothing.
std::optional<RootKey> ParseRootKeyName(std::string_view name);

// Outcome of a key operation. Each value is the Win32 error the RegXxx
// function returns in that case, so the platform layer can pass it through.
enum class RegStatus : uint32_t {
  kOk = 0,             // ERROR_SUCCESS
  kNotFound = 2,       // ERROR_FILE_NOT_FOUND
  kAccessDenied = 5,   // ERROR_ACCESS_DENIED: the key has subkeys, or is a root
  kBadPath = 161,      // ERROR_BAD_PATHNAME: the path starts with a backslash
};

struct RegValue {
  std::string name;  // "" for the key's default value
  uint32_t type = kRegNone;
  std::string data;  // raw bytes

  bool operator==(const RegValue&) const = default;
};

class RegKey {
 public:
  explicit RegKey(std::string name = {});

  // Returns the name as created (empty for a root key).
  const std::string& name() const { return name_; }
  // Returns the subkeys in creation order.
  const std::vector<RegKey>& subkeys() const { return subkeys_; }
  // Returns the values in creation order.
  const std::vector<RegValue>& values() const { return values_; }

  // Returns the direct subkey with this name (ignoring case), or null.
  const RegKey* FindSubkey(std::string_view name) const;
  RegKey* FindSubkey(std::string_view name);

  // Returns the direct subkey with this name, adding it at the end when it
  // does not exist (an existing key keeps its spelling). Returns null for a
  // name that cannot be one level of a path: empty, or holding a backslash.
  // *created (when given) is set to true when the key was added.
  RegKey* AddSubkey(std::string_view name, bool* created = nullptr);

  // Removes the direct subkey with this name and everything below it.
  // Returns false when there is no such subkey.
  bool RemoveSubkey(std::string_view name);

  // Returns the value with this name (ignoring case), or null.
  const RegValue* FindValue(std::string_view name) const;

  // Stores a value. An existing value of the same name keeps its spelling and
  // its place in the order and takes the new type and data.
  void SetValue(std::string_view name, uint32_t type, std::string data);

  // Removes a value. Returns false when there is no such value.
  bool DeleteValue(std::string_view name);

  // Equal names (as spelled), values and subkeys, in the same order.
  bool operator==(const RegKey& other) const;

 private:
  // Where a name is found among siblings: their positions by folded name,
  // so that finding one takes the same time among ten or ten thousand (a
  // snapshot of a real machine has keys with thousands of subkeys).
  using Index = std::unordered_map<std::string, std::size_t>;
  // Renumbers an index after the sibling at position removed has gone.
  static void Forget(Index& index, const std::string& folded, std::size_t removed);

  std::string name_;
  std::vector<RegValue> values_;
  std::vector<RegKey> subkeys_;
  Index valueIndex_;
  Index subkeyIndex_;
};

class Registry {
 public:
  Registry();

  // Key paths are relative to a root key, with levels separated by
  // backslashes; a backslash that is the second byte of a double-byte
  // character is part of a name. As RegOpenKeyEx/RegCreateKeyEx accept them:
  // doubled and trailing backslashes are ignored, the empty path is the root
  // itself, and a path starting with a backslash is refused (kBadPath).
  static RegStatus ValidatePath(std::string_view path);

  // Returns the names along a path, in order, without empty levels.
  static std::vector<std::string_view> SplitPath(std::string_view path);

  // Returns the root key itself. For HKEY_CLASSES_ROOT that is the key
  // HKEY_LOCAL_MACHINE\Software\Classes: made when asked for without const,
  // and an empty key when it does not exist yet.
  const RegKey& Root(RootKey root) const;
  RegKey& Root(RootKey root);

  // Returns the key at path, or null when it does not exist or the path is
  // refused by ValidatePath.
  const RegKey* FindKey(RootKey root, std::string_view path) const;
  RegKey* FindKey(RootKey root, std::string_view path);

  // Returns the key at path, creating every missing level; null when the
  // path is refused. *created (when given) is set to true when the last level
  // did not exist before.
  RegKey* CreateKey(RootKey root, std::string_view path, bool* created = nullptr);

  // Returns path with each level spelled as the registry keeps it (levels
  // that do not exist as given), for people to read.
  std::string Spelling(RootKey root, std::string_view path) const;

  // Deletes a key that has no subkeys, as RegDeleteKey does: kAccessDenied
  // for a key with subkeys and for the root itself (empty path).
  RegStatus DeleteKey(RootKey root, std::string_view path);

  // Deletes a key and everything below it (what a "[-key]" line in a .reg
  // file does). A missing key gives kNotFound; the root gives kAccessDenied.
  RegStatus DeleteKeyTree(RootKey root, std::string_view path);

  bool operator==(const Registry&) const = default;

 private:
  // Returns the parent of the key at path and the key's own name, or
  // kNotFound / kBadPath / kAccessDenied (root) when there is none.
  RegStatus FindParent(RootKey root, std::string_view path, RegKey** parent, std::string_view* leaf);

  // Returns the root that holds the keys of (root, path) and the path there:
  // HKEY_CLASSES_ROOT's keys are those of HKEY_LOCAL_MACHINE\Software\Classes.
  // A path refused by ValidatePath is passed on unchanged.
  static std::pair<RootKey, std::string> Holder(RootKey root, std::string_view path);

  std::array<RegKey, 4> roots_;  // the slot of HKEY_CLASSES_ROOT stays empty
};

}  // namespace platform::sim

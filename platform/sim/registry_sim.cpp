#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/name_fold.h"
#include "platform/registry.h"
#include "platform/sim/change_log.h"
#include "formats/cp932.h"
#include "platform/sim/machine.h"
#include "platform/sim/registry_view.h"

namespace platform {

namespace sim {

std::uintptr_t KeyTable::Add(OpenKey key) {
  const std::uintptr_t handle = next_;
  next_ += 4;
  keys_.emplace(handle, std::move(key));
  return handle;
}

const OpenKey* KeyTable::Find(std::uintptr_t handle) const {
  auto it = keys_.find(handle);
  return it == keys_.end() ? nullptr : &it->second;
}

bool KeyTable::Remove(std::uintptr_t handle) { return keys_.erase(handle) != 0; }

namespace {

std::vector<std::string> FoldedLevels(std::string_view path) {
  std::vector<std::string> levels;
  for (std::string_view part : Registry::SplitPath(path)) levels.push_back(formats::FoldName(part));
  return levels;
}

}  // namespace

void RegistryPermissions::DenyWrite(RootKey root, std::string_view path) {
  denied_.push_back({root, FoldedLevels(path), std::string(path)});
}

std::vector<std::pair<RootKey, std::string>> RegistryPermissions::DeniedKeys() const {
  std::vector<std::pair<RootKey, std::string>> out;
  for (const Denied& d : denied_) out.emplace_back(d.root, d.path);
  return out;
}

bool RegistryPermissions::IsWriteDenied(RootKey root, std::string_view path) const {
  const std::vector<std::string> levels = FoldedLevels(path);
  for (const Denied& d : denied_) {
    if (d.root == root && d.levels.size() <= levels.size() &&
        std::equal(d.levels.begin(), d.levels.end(), levels.begin())) {
      return true;
    }
  }
  return false;
}

}  // namespace sim

namespace {

// Rights that change a key or its values.
constexpr Dword kChangeRights =
    kKeySetValue | kKeyCreateSubKey | kKeyCreateLink | kRegDelete | kWriteDac | kWriteOwner;
constexpr Dword kGenericExecute = 0x20000000u;
constexpr Dword kGenericAll = 0x10000000u;

sim::Machine& M() { return sim::Current(); }

std::optional<sim::RootKey> PredefinedRoot(Hkey key) {
  if (key == kHkeyLocalMachine) return sim::RootKey::kLocalMachine;
  if (key == kHkeyCurrentUser) return sim::RootKey::kCurrentUser;
  if (key == kHkeyClassesRoot) return sim::RootKey::kClassesRoot;
  if (key == kHkeyUsers) return sim::RootKey::kUsers;
  return std::nullopt;
}

// true when the machine shows the program (a 32-bit one) the 32-bit view of
// a 64-bit registry.
bool SixtyFourBitMachine() { return M().os.wow64; }

// Returns the key a predefined root stands for: the root itself, or for
// HKEY_CLASSES_ROOT the key HKEY_LOCAL_MACHINE\Software\Classes. On a
// 64-bit machine the program's paths below HKEY_LOCAL_MACHINE (and so below
// HKEY_CLASSES_ROOT) are seen through the 32-bit view.
sim::OpenKey RootKeyOf(sim::RootKey root) {
  sim::OpenKey key;
  if (root == sim::RootKey::kClassesRoot) {
    key.root = sim::RootKey::kLocalMachine;
    key.path = std::string(sim::kClassesRootPath);
  } else {
    key.root = root;
  }
  key.view32 = SixtyFourBitMachine() && key.root == sim::RootKey::kLocalMachine;
  return key;
}

// Returns the rights a request stands for once generic rights are mapped and
// the view flags (which choose a registry view, not a right) are dropped.
Dword MapAccess(Dword access) {
  Dword rights = access & ~(kGenericRead | kGenericWrite | kGenericExecute | kGenericAll |
                            kKeyWow64_64Key | kKeyWow64_32Key);
  if (access & (kGenericRead | kGenericExecute)) rights |= kKeyRead;
  if (access & kGenericWrite) rights |= kKeyWrite;
  if (access & kGenericAll) rights |= kKeyAllAccess;
  return rights;
}

// Returns the rights granted for a request on a key at path, or nullopt when
// the request must be refused.
std::optional<Dword> Grant(sim::RootKey root, const std::string& path, Dword access) {
  const bool denied = M().registryPermissions.IsWriteDenied(root, path);
  Dword rights = MapAccess(access);
  if (rights & kMaximumAllowed) {
    rights = (rights & ~kMaximumAllowed) | (denied ? kKeyRead : kKeyAllAccess);
    if (denied) rights &= ~kChangeRights;
  }
  if (denied && (rights & kChangeRights)) return std::nullopt;
  return rights;
}

// The key a handle stands for: a predefined root (with every right its
// permissions allow) or a key the program opened.
struct Resolved {
  sim::OpenKey key;
  Dword status = err::kSuccess;
};

Resolved Resolve(Hkey handle) {
  Resolved r;
  if (auto root = PredefinedRoot(handle)) {
    r.key = RootKeyOf(*root);
    // HKEY_CLASSES_ROOT's key always exists on Windows.
    if (!M().registry.FindKey(r.key.root, r.key.path)) M().registry.CreateKey(r.key.root, r.key.path);
    r.key.granted =
        M().registryPermissions.IsWriteDenied(r.key.root, r.key.path) ? kKeyRead : kKeyAllAccess;
    return r;
  }
  const sim::OpenKey* open = M().openKeys.Find(reinterpret_cast<std::uintptr_t>(handle));
  if (!open) {
    r.status = err::kInvalidHandle;
    return r;
  }
  r.key = *open;
  if (!M().registry.FindKey(r.key.root, r.key.path)) r.status = err::kKeyDeleted;
  return r;
}

// A key named below an open key: where it really is, and through which view
// it was named.
struct Target {
  std::string path;
  bool view32 = false;
};

// Returns the key that subKey names below base, in canonical form, or
// nullopt for a path the registry refuses (one starting with a backslash).
// access chooses the view on a 64-bit machine: KEY_WOW64_64KEY the 64-bit
// one, KEY_WOW64_32KEY (or a base opened in it) the 32-bit one.
std::optional<Target> Join(const sim::OpenKey& base, const char* subKey, Dword access) {
  std::string_view sub = subKey ? subKey : "";
  if (sim::Registry::ValidatePath(sub) != sim::RegStatus::kOk) return std::nullopt;
  Target target;
  target.path = base.path;
  for (std::string_view part : sim::Registry::SplitPath(sub)) {
    if (!target.path.empty()) target.path.push_back('\\');
    target.path.append(part);
  }
  if (SixtyFourBitMachine() && base.root == sim::RootKey::kLocalMachine) {
    target.view32 = (base.view32 || (access & kKeyWow64_32Key)) && !(access & kKeyWow64_64Key);
    target.path = target.view32 ? sim::ThirtyTwoBitViewPath(target.path)
                                : sim::FollowWow64Links(target.path);
  }
  return target;
}

std::string_view NameOf(const char* name) { return name ? std::string_view(name) : std::string_view(); }

bool IsStringType(Dword type) {
  return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz;
}

// Copies value data to a caller's buffer as RegQueryValueExA does; see its
// contract in platform/registry.h.
Dword CopyData(const sim::RegValue& value, void* data, Dword* size) {
  const Dword needed = static_cast<Dword>(value.data.size());
  if (!data) {
    if (size) *size = needed;
    return err::kSuccess;
  }
  if (*size < needed) {
    *size = needed;
    return err::kMoreData;
  }
  auto* out = static_cast<char*>(data);
  std::memcpy(out, value.data.data(), needed);
  // A string stored without its zero gets one after the counted bytes when
  // the buffer has room for it; the count stays as stored.
  if (IsStringType(value.type) && needed > 0 && value.data.back() != 0 && *size > needed) {
    out[needed] = 0;
  }
  *size = needed;
  return err::kSuccess;
}

// Returns a key's subkeys in the order the registry enumerates them: by name,
// compared as upper-cased UTF-16.
std::vector<const sim::RegKey*> SortedSubkeys(const sim::RegKey& key) {
  std::vector<std::pair<std::u16string, const sim::RegKey*>> order;
  for (const sim::RegKey& child : key.subkeys()) {
    order.emplace_back(formats::Cp932ToUtf16(formats::FoldName(child.name())), &child);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const sim::RegKey*> out;
  for (const auto& entry : order) out.push_back(entry.second);
  return out;
}

// Copies an enumerated name and its zero; err::kMoreData when they do not fit.
Dword CopyName(const std::string& text, char* name, Dword* nameSize) {
  if (!name || !nameSize) return err::kInvalidParameter;
  if (*nameSize <= text.size()) return err::kMoreData;
  std::memcpy(name, text.c_str(), text.size() + 1);
  *nameSize = static_cast<Dword>(text.size());
  return err::kSuccess;
}

// Gives the program a handle for a key with the rights granted.
KeyHandle Hand(sim::RootKey root, Target target, Dword granted) {
  const std::uintptr_t h = M().openKeys.Add({root, std::move(target.path), granted, target.view32});
  return KeyHandle(reinterpret_cast<Hkey>(h));
}

// The value's name as the registry keeps it (an existing value keeps its
// spelling), for the transcript.
std::string ValueNameOf(const sim::RegKey& key, std::string_view name) {
  const sim::RegValue* value = key.FindValue(name);
  return value ? value->name : std::string(name);
}

}  // namespace

bool KeyHandleTraits::Close(Value v) {
  if (PredefinedRoot(v)) return true;
  return M().openKeys.Remove(reinterpret_cast<std::uintptr_t>(v));
}

namespace {

// true when subKey names nothing below its base (null, empty or separators).
bool NamesNothing(const char* subKey) {
  return !subKey || sim::Registry::SplitPath(subKey).empty();
}

}  // namespace

Dword RegOpenKeyExA(Hkey key, const char* subKey, Dword options, Dword access, KeyHandle* result) {
  result->Reset();
  const Resolved base = Resolve(key);
  if (base.status != err::kSuccess) return base.status;
  const std::optional<Target> target = Join(base.key, subKey, access);
  if (!target) return err::kBadPathname;
  const sim::RootKey root = base.key.root;
  // A root opened again is the root's own handle, as Windows gives it.
  if (PredefinedRoot(key) && NamesNothing(subKey)) {
    if (!Grant(root, base.key.path, access)) return err::kAccessDenied;
    *result = KeyHandle(key);
    return err::kSuccess;
  }
  if (!M().registry.FindKey(root, target->path)) return err::kFileNotFound;
  const std::optional<Dword> granted = Grant(root, target->path, access);
  if (!granted) return err::kAccessDenied;
  *result = Hand(root, *target, *granted);
  return err::kSuccess;
}

Dword RegCreateKeyExA(Hkey key, const char* subKey, Dword options, Dword access,
                      KeyHandle* result, Dword* disposition) {
  result->Reset();
  const Resolved base = Resolve(key);
  if (base.status != err::kSuccess) return base.status;
  const std::optional<Target> target = Join(base.key, subKey, access);
  if (!target) return err::kBadPathname;
  const sim::RootKey root = base.key.root;
  const std::string& path = target->path;
  const bool rootItself = PredefinedRoot(key) && NamesNothing(subKey);
  const bool exists = rootItself || M().registry.FindKey(root, path) != nullptr;
  // Making a key is a change of its parent: refused wherever the new key
  // would lie inside a denied part of the tree.
  if (!exists && M().registryPermissions.IsWriteDenied(root, path)) return err::kAccessDenied;
  const std::optional<Dword> granted = Grant(root, rootItself ? base.key.path : path, access);
  if (!granted) return err::kAccessDenied;
  if (!exists) {
    if (!M().registry.CreateKey(root, path)) return err::kBadPathname;
    sim::RecordKeyCreated(M(), root, path);
  }
  if (disposition) *disposition = exists ? kRegOpenedExistingKey : kRegCreatedNewKey;
  if (rootItself) {
    *result = KeyHandle(key);
    return err::kSuccess;
  }
  *result = Hand(root, *target, *granted);
  return err::kSuccess;
}

Dword RegQueryValueExA(Hkey key, const char* valueName, Dword* type, void* data, Dword* size) {
  const Resolved r = Resolve(key);
  if (r.status != err::kSuccess) return r.status;
  if (!(r.key.granted & kKeyQueryValue)) return err::kAccessDenied;
  if (data && !size) return err::kInvalidParameter;
  const sim::RegValue* value =
      M().registry.FindKey(r.key.root, r.key.path)->FindValue(NameOf(valueName));
  if (!value) return err::kFileNotFound;
  if (type) *type = value->type;
  return CopyData(*value, data, size);
}

Dword RegSetValueExA(Hkey key, const char* valueName, Dword type, const void* data, Dword size) {
  const Resolved r = Resolve(key);
  if (r.status != err::kSuccess) return r.status;
  if (!(r.key.granted & kKeySetValue)) return err::kAccessDenied;
  if (!data && size > 0) return err::kInvalidParameter;
  const char* bytes = static_cast<const char*>(data);
  Dword stored = size;
  // Windows counts a string's zero that the caller left out when it is the
  // very next byte; this reads that one byte past the count, as Windows does.
  if (IsStringType(type) && size > 0 && bytes[size - 1] != 0 && bytes[size] == 0) ++stored;
  sim::RegKey* target = M().registry.FindKey(r.key.root, r.key.path);
  std::string kept(bytes ? bytes : "", stored);
  target->SetValue(NameOf(valueName), type, kept);
  sim::RecordValueSet(M(), r.key.root, r.key.path, ValueNameOf(*target, NameOf(valueName)), type,
                      kept);
  return err::kSuccess;
}

Dword RegDeleteValueA(Hkey key, const char* valueName) {
  const Resolved r = Resolve(key);
  if (r.status != err::kSuccess) return r.status;
  if (!(r.key.granted & kKeySetValue)) return err::kAccessDenied;
  sim::RegKey* target = M().registry.FindKey(r.key.root, r.key.path);
  const std::string name = ValueNameOf(*target, NameOf(valueName));
  if (!target->DeleteValue(NameOf(valueName))) return err::kFileNotFound;
  sim::RecordValueDeleted(M(), r.key.root, r.key.path, name);
  return err::kSuccess;
}

Dword RegDeleteKeyA(Hkey key, const char* subKey) {
  const Resolved base = Resolve(key);
  if (base.status != err::kSuccess) return base.status;
  if (!subKey) return err::kInvalidParameter;
  // A predefined root is never deleted (HKEY_CLASSES_ROOT included, though
  // it shows a key of HKEY_LOCAL_MACHINE).
  if (PredefinedRoot(key) && NamesNothing(subKey)) return err::kAccessDenied;
  const std::optional<Target> target = Join(base.key, subKey, 0);
  if (!target) return err::kBadPathname;
  const sim::RootKey root = base.key.root;
  if (!M().registry.FindKey(root, target->path)) return err::kFileNotFound;
  if (M().registryPermissions.IsWriteDenied(root, target->path)) return err::kAccessDenied;
  const std::string spelled = M().registry.Spelling(root, target->path);
  const auto status = static_cast<Dword>(M().registry.DeleteKey(root, target->path));
  if (status == err::kSuccess) sim::RecordKeyDeleted(M(), root, spelled);
  return status;
}

Dword RegEnumKeyExA(Hkey key, Dword index, char* name, Dword* nameSize) {
  const Resolved r = Resolve(key);
  if (r.status != err::kSuccess) return r.status;
  if (!(r.key.granted & kKeyEnumerateSubKeys)) return err::kAccessDenied;
  const std::vector<const sim::RegKey*> subkeys =
      SortedSubkeys(*M().registry.FindKey(r.key.root, r.key.path));
  if (index >= subkeys.size()) return err::kNoMoreItems;
  return CopyName(subkeys[index]->name(), name, nameSize);
}

Dword RegEnumValueA(Hkey key, Dword index, char* name, Dword* nameSize, Dword* type, void* data,
                    Dword* dataSize) {
  const Resolved r = Resolve(key);
  if (r.status != err::kSuccess) return r.status;
  if (!(r.key.granted & kKeyQueryValue)) return err::kAccessDenied;
  if (data && !dataSize) return err::kInvalidParameter;
  const std::vector<sim::RegValue>& values =
      M().registry.FindKey(r.key.root, r.key.path)->values();
  if (index >= values.size()) return err::kNoMoreItems;
  const sim::RegValue& value = values[index];
  if (!name || !nameSize) return err::kInvalidParameter;
  if (*nameSize <= value.name.size()) return err::kMoreData;
  if (type) *type = value.type;
  const Dword status = CopyData(value, data, dataSize);
  if (status != err::kSuccess) return status;
  return CopyName(value.name, name, nameSize);
}

}  // namespace platform

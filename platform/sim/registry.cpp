/*
 * Implements the key tree and the paths into it. Each RegKey keeps its values and subkeys in
 * vectors in creation order, plus hash indexes from folded name to vector position, so lookups
 * ignore case while spelling and order are kept. Registry walks a path level by level from one of
 * its root slots, splitting only on backslashes that start a character. HKEY_CLASSES_ROOT holds no
 * keys of its own: Holder rewrites its paths under HKEY_LOCAL_MACHINE\Software\Classes before any
 * find, create or delete.
 */
#include "platform/sim/registry.h"

#include <algorithm>
#include <utility>

#include "formats/name_fold.h"
#include "formats/cp932.h"

namespace platform::sim {
namespace {

// The order must match the RootKey enumerators, because RootKeyName and ParseRootKeyName convert
// between the two by index.
constexpr std::array<std::string_view, 4> kRootNames = {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER",
                                                        "HKEY_CLASSES_ROOT", "HKEY_USERS"};

// true when name holds a backslash of its own (not a trail byte).
bool HasSeparator(std::string_view name) {
  // Steps a whole character at a time, so a 0x5C trail byte of a double-byte character is stepped
  // over and never tested as a separator.
  for (std::size_t i = 0; i < name.size(); i += formats::Cp932CharLength(name, i)) {
    if (name[i] == '\\') return true;
  }
  return false;
}

}  // namespace

std::string_view RootKeyName(RootKey root) { return kRootNames[static_cast<std::size_t>(root)]; }

std::optional<RootKey> ParseRootKeyName(std::string_view name) {
  for (std::size_t i = 0; i < kRootNames.size(); ++i) {
    if (formats::SameName(name, kRootNames[i])) return static_cast<RootKey>(i);
  }
  return std::nullopt;
}

RegKey::RegKey(std::string name) : name_(std::move(name)) {}

bool RegKey::operator==(const RegKey& other) const {
  return name_ == other.name_ && values_ == other.values_ && subkeys_ == other.subkeys_;
}

// Entries after the removed one moved down one slot in the vector, so their positions drop by one.
// For example, removing position 1 of three turns position 2 into 1. This costs one pass over all
// siblings.
void RegKey::Forget(Index& index, const std::string& folded, std::size_t removed) {
  index.erase(folded);
  for (auto& [name, position] : index)
    if (position > removed) --position;
}

const RegKey* RegKey::FindSubkey(std::string_view name) const {
  const auto it = subkeyIndex_.find(formats::FoldName(name));
  // The pointer is into subkeys_ and is invalidated when a sibling is added (the vector may
  // reallocate) or removed.
  return it == subkeyIndex_.end() ? nullptr : &subkeys_[it->second];
}

RegKey* RegKey::FindSubkey(std::string_view name) {
  return const_cast<RegKey*>(std::as_const(*this).FindSubkey(name));
}

RegKey* RegKey::AddSubkey(std::string_view name, bool* created) {
  if (created) *created = false;
  if (name.empty() || HasSeparator(name)) return nullptr;
  // One emplace both looks up the folded name and reserves the next vector position. When the name
  // already exists, that key is returned with its first spelling and *created stays false.
  const auto [it, added] = subkeyIndex_.emplace(formats::FoldName(name), subkeys_.size());
  if (!added) return &subkeys_[it->second];
  subkeys_.emplace_back(std::string(name));
  if (created) *created = true;
  return &subkeys_.back();
}

bool RegKey::RemoveSubkey(std::string_view name) {
  const std::string folded = formats::FoldName(name);
  const auto it = subkeyIndex_.find(folded);
  if (it == subkeyIndex_.end()) return false;
  const std::size_t position = it->second;
  subkeys_.erase(subkeys_.begin() + static_cast<std::ptrdiff_t>(position));
  Forget(subkeyIndex_, folded, position);
  return true;
}

const RegValue* RegKey::FindValue(std::string_view name) const {
  const auto it = valueIndex_.find(formats::FoldName(name));
  return it == valueIndex_.end() ? nullptr : &values_[it->second];
}

void RegKey::SetValue(std::string_view name, uint32_t type, std::string data) {
  // Same scheme as AddSubkey: only a new folded name appends, so an existing value keeps its
  // position and stored name.
  const auto [it, added] = valueIndex_.emplace(formats::FoldName(name), values_.size());
  if (!added) {
    RegValue& v = values_[it->second];
    v.type = type;
    v.data = std::move(data);
    return;
  }
  values_.push_back(RegValue{std::string(name), type, std::move(data)});
}

bool RegKey::DeleteValue(std::string_view name) {
  const std::string folded = formats::FoldName(name);
  const auto it = valueIndex_.find(folded);
  if (it == valueIndex_.end()) return false;
  const std::size_t position = it->second;
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(position));
  Forget(valueIndex_, folded, position);
  return true;
}

Registry::Registry() = default;

RegStatus Registry::ValidatePath(std::string_view path) {
  // Only a leading backslash is refused; the empty path is valid and means the root.
  return !path.empty() && path.front() == '\\' ? RegStatus::kBadPath : RegStatus::kOk;
}

std::vector<std::string_view> Registry::SplitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < path.size()) {
    if (path[i] == '\\') {
      // Doubled separators leave i equal to start, so no empty level is pushed. For example,
      // "A\\\\B\\" splits into {"A", "B"}.
      if (i > start) parts.push_back(path.substr(start, i - start));
      start = ++i;
    } else {
      i += formats::Cp932CharLength(path, i);
    }
  }
  if (path.size() > start) parts.push_back(path.substr(start));
  return parts;
}

std::pair<RootKey, std::string> Registry::Holder(RootKey root, std::string_view path) {
  if (root != RootKey::kClassesRoot || ValidatePath(path) != RegStatus::kOk)
    return {root, std::string(path)};
  std::string full(kClassesRootPath);
  // An empty path maps to "Software\Classes" itself, with no trailing backslash.
  if (!path.empty()) {
    full.push_back('\\');
    full.append(path);
  }
  return {RootKey::kLocalMachine, std::move(full)};
}

const RegKey& Registry::Root(RootKey root) const {
  if (root == RootKey::kClassesRoot) {
    // Shared empty key, returned while Software\Classes does not exist yet.
    static const RegKey kNone;
    const RegKey* classes = FindKey(RootKey::kLocalMachine, kClassesRootPath);
    return classes ? *classes : kNone;
  }
  return roots_[static_cast<std::size_t>(root)];
}

RegKey& Registry::Root(RootKey root) {
  // The non-const form creates Software\Classes on demand, so callers always get a real key to
  // write into.
  if (root == RootKey::kClassesRoot) return *CreateKey(RootKey::kLocalMachine, kClassesRootPath);
  return roots_[static_cast<std::size_t>(root)];
}

const RegKey* Registry::FindKey(RootKey root, std::string_view path) const {
  if (ValidatePath(path) != RegStatus::kOk) return nullptr;
  if (root == RootKey::kClassesRoot) {
    const auto [holder, full] = Holder(root, path);
    // The holder is kLocalMachine, so this recursion goes only one level deep.
    return FindKey(holder, full);
  }
  const RegKey* key = &Root(root);
  for (std::string_view part : SplitPath(path)) {
    key = key->FindSubkey(part);
    if (!key) return nullptr;
  }
  return key;
}

RegKey* Registry::FindKey(RootKey root, std::string_view path) {
  return const_cast<RegKey*>(std::as_const(*this).FindKey(root, path));
}

RegKey* Registry::CreateKey(RootKey root, std::string_view path, bool* created) {
  if (created) *created = false;
  if (ValidatePath(path) != RegStatus::kOk) return nullptr;
  if (root == RootKey::kClassesRoot) {
    const auto [holder, full] = Holder(root, path);
    return CreateKey(holder, full, created);
  }
  RegKey* key = &Root(root);
  // SplitPath yields no empty or separator-holding parts, so AddSubkey never returns null here.
  // *created is overwritten at each level and ends up describing only the last one; an empty path
  // returns the root with *created false.
  for (std::string_view part : SplitPath(path)) {
    key = key->AddSubkey(part, created);
  }
  return key;
}

std::string Registry::Spelling(RootKey root, std::string_view path) const {
  const auto [holder, full] = Holder(root, path);
  const RegKey* key = &Root(holder);
  std::string out;
  for (std::string_view part : SplitPath(full)) {
    // Once a level is missing, it and every later level keep the caller's spelling.
    key = key ? key->FindSubkey(part) : nullptr;
    if (!out.empty()) out.push_back('\\');
    out += key ? std::string_view(key->name()) : part;
  }
  return out;
}

RegStatus Registry::FindParent(RootKey root, std::string_view path, RegKey** parent, std::string_view* leaf) {
  if (RegStatus s = ValidatePath(path); s != RegStatus::kOk) return s;
  const std::vector<std::string_view> parts = SplitPath(path);
  // No levels means the root itself, which is never deleted.
  if (parts.empty()) return RegStatus::kAccessDenied;
  // HKEY_CLASSES_ROOT's keys live in HKEY_LOCAL_MACHINE\Software\Classes;
  // its own root (the empty path) is refused above like every root.
  if (root == RootKey::kClassesRoot) {
    const auto [holder, full] = Holder(root, path);
    std::string_view heldLeaf;
    // heldLeaf points into full, which dies at the end of this block. Holder only prepends levels,
    // so the caller's last level names the same key.
    if (RegStatus s = FindParent(holder, full, parent, &heldLeaf); s != RegStatus::kOk) return s;
    *leaf = parts.back();  // the same name, in the caller's string
    return RegStatus::kOk;
  }
  RegKey* key = &Root(root);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    key = key->FindSubkey(parts[i]);
    if (!key) return RegStatus::kNotFound;
  }
  // Requiring the leaf to exist lets DeleteKey dereference FindSubkey without checking for null.
  if (!key->FindSubkey(parts.back())) return RegStatus::kNotFound;
  *parent = key;
  *leaf = parts.back();
  return RegStatus::kOk;
}

RegStatus Registry::DeleteKey(RootKey root, std::string_view path) {
  RegKey* parent = nullptr;
  std::string_view leaf;
  if (RegStatus s = FindParent(root, path, &parent, &leaf); s != RegStatus::kOk) return s;
  // Matches RegDeleteKey: a key that still has subkeys is refused rather than deleted with them.
  if (!parent->FindSubkey(leaf)->subkeys().empty()) return RegStatus::kAccessDenied;
  parent->RemoveSubkey(leaf);
  return RegStatus::kOk;
}

RegStatus Registry::DeleteKeyTree(RootKey root, std::string_view path) {
  RegKey* parent = nullptr;
  std::string_view leaf;
  if (RegStatus s = FindParent(root, path, &parent, &leaf); s != RegStatus::kOk) return s;
  parent->RemoveSubkey(leaf);
  return RegStatus::kOk;
}

}  // namespace platform::sim

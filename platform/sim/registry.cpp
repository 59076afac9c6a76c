#include "platform/sim/registry.h"

#include <algorithm>
#include <utility>

#include "platform/sim/codepage.h"

namespace platform::sim {
namespace {

constexpr std::array<std::string_view, 4> kRootNames = {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER",
                                                        "HKEY_CLASSES_ROOT", "HKEY_USERS"};

// true when name holds a backslash of its own (not a trail byte).
bool HasSeparator(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); i += AnsiCharLength(name, i)) {
    if (name[i] == '\\') return true;
  }
  return false;
}

}  // namespace

std::string_view RootKeyName(RootKey root) { return kRootNames[static_cast<std::size_t>(root)]; }

std::optional<RootKey> ParseRootKeyName(std::string_view name) {
  for (RootKey root : kAllRootKeys) {
    if (EqualsNoCaseAnsi(name, RootKeyName(root))) return root;
  }
  return std::nullopt;
}

RegKey::RegKey(std::string name) : name_(std::move(name)) {}

const RegKey* RegKey::FindSubkey(std::string_view name) const {
  const std::string folded = FoldCaseAnsi(name);
  for (const RegKey& k : subkeys_) {
    if (FoldCaseAnsi(k.name_) == folded) return &k;
  }
  return nullptr;
}

RegKey* RegKey::FindSubkey(std::string_view name) {
  return const_cast<RegKey*>(std::as_const(*this).FindSubkey(name));
}

RegKey* RegKey::AddSubkey(std::string_view name, bool* created) {
  if (created) *created = false;
  if (name.empty() || HasSeparator(name)) return nullptr;
  if (RegKey* existing = FindSubkey(name)) return existing;
  subkeys_.emplace_back(std::string(name));
  if (created) *created = true;
  return &subkeys_.back();
}

bool RegKey::RemoveSubkey(std::string_view name) {
  const RegKey* k = FindSubkey(name);
  if (!k) return false;
  subkeys_.erase(subkeys_.begin() + (k - subkeys_.data()));
  return true;
}

const RegValue* RegKey::FindValue(std::string_view name) const {
  const std::string folded = FoldCaseAnsi(name);
  for (const RegValue& v : values_) {
    if (FoldCaseAnsi(v.name) == folded) return &v;
  }
  return nullptr;
}

void RegKey::SetValue(std::string_view name, uint32_t type, std::string data) {
  if (auto* v = const_cast<RegValue*>(FindValue(name))) {
    v->type = type;
    v->data = std::move(data);
    return;
  }
  values_.push_back(RegValue{std::string(name), type, std::move(data)});
}

bool RegKey::DeleteValue(std::string_view name) {
  const RegValue* v = FindValue(name);
  if (!v) return false;
  values_.erase(values_.begin() + (v - values_.data()));
  return true;
}

Registry::Registry() = default;

RegStatus Registry::ValidatePath(std::string_view path) {
  return !path.empty() && path.front() == '\\' ? RegStatus::kBadPath : RegStatus::kOk;
}

std::vector<std::string_view> Registry::SplitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < path.size()) {
    if (path[i] == '\\') {
      if (i > start) parts.push_back(path.substr(start, i - start));
      start = ++i;
    } else {
      i += AnsiCharLength(path, i);
    }
  }
  if (path.size() > start) parts.push_back(path.substr(start));
  return parts;
}

const RegKey& Registry::Root(RootKey root) const { return roots_[static_cast<std::size_t>(root)]; }

RegKey& Registry::Root(RootKey root) { return roots_[static_cast<std::size_t>(root)]; }

const RegKey* Registry::FindKey(RootKey root, std::string_view path) const {
  if (ValidatePath(path) != RegStatus::kOk) return nullptr;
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
  RegKey* key = &Root(root);
  for (std::string_view part : SplitPath(path)) {
    key = key->AddSubkey(part, created);
  }
  return key;
}

RegStatus Registry::FindParent(RootKey root, std::string_view path, RegKey** parent, std::string_view* leaf) {
  if (RegStatus s = ValidatePath(path); s != RegStatus::kOk) return s;
  const std::vector<std::string_view> parts = SplitPath(path);
  if (parts.empty()) return RegStatus::kAccessDenied;
  RegKey* key = &Root(root);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    key = key->FindSubkey(parts[i]);
    if (!key) return RegStatus::kNotFound;
  }
  if (!key->FindSubkey(parts.back())) return RegStatus::kNotFound;
  *parent = key;
  *leaf = parts.back();
  return RegStatus::kOk;
}

RegStatus Registry::DeleteKey(RootKey root, std::string_view path) {
  RegKey* parent = nullptr;
  std::string_view leaf;
  if (RegStatus s = FindParent(root, path, &parent, &leaf); s != RegStatus::kOk) return s;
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

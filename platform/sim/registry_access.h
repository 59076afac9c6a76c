// How the simulated machine's programs reach its registry: the key handles
// they hold open, and the keys they may read but not change.
//
// An open key is remembered by root and path (where the key really is, after
// the 32-bit view of a 64-bit machine has mapped it), never by a pointer into
// the registry's tree: adding a key moves its siblings, so every call finds the
// key again. A handle whose key has gone answers err::kKeyDeleted, as on
// Windows; unlike Windows, a key deleted and made again at the same path is
// the same key to a handle that was open on the first one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sim/registry.h"
#include "platform/types.h"

namespace platform::sim {

// One key handle a program holds.
struct OpenKey {
  RootKey root = RootKey::kLocalMachine;
  std::string path;   // where the key really is: levels joined by single backslashes; "" for the root
  Dword granted = 0;  // access rights the open granted (generic rights mapped)
  // Opened in the 32-bit program's view of a 64-bit machine: paths below it
  // are mapped as that view maps them (see registry_view.h).
  bool view32 = false;
};

// The open key handles of the machine, by handle value.
class KeyTable {
 public:
  // Remembers key and returns the handle value that stands for it (never 0
  // and never one of the predefined roots' values).
  std::uintptr_t Add(OpenKey key);
  // Returns the key a handle value stands for, or null.
  const OpenKey* Find(std::uintptr_t handle) const;
  // Forgets a handle; false when it was not open.
  bool Remove(std::uintptr_t handle);
  // Returns how many handles are open (for leak checks in tests).
  std::size_t Count() const { return keys_.size(); }

 private:
  std::map<std::uintptr_t, OpenKey> keys_;
  std::uintptr_t next_ = 0x1000;
};

// Keys that the simulated user may read but not change, as HKEY_LOCAL_MACHINE
// is for a user without administrator rights. A denied key covers everything
// below it: opening it or a key below it with any right to change it, creating
// a key there, deleting one, and writing through a predefined root's handle
// all give err::kAccessDenied. Opening with read rights still succeeds.
class RegistryPermissions {
 public:
  // Denies changes to the key at path (it need not exist yet) and below it;
  // an empty path denies the whole root.
  void DenyWrite(RootKey root, std::string_view path);
  // Lifts every denial.
  void AllowAll() { denied_.clear(); }
  // true when a change at path is denied.
  bool IsWriteDenied(RootKey root, std::string_view path) const;
  // Returns every denied key as it was given, in the order given.
  std::vector<std::pair<RootKey, std::string>> DeniedKeys() const;

 private:
  struct Denied {
    RootKey root;
    std::vector<std::string> levels;  // case-folded
    std::string path;                 // as given
  };
  std::vector<Denied> denied_;
};

}  // namespace platform::sim

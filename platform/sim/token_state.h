// The simulated program's access token: the privileges its user holds, each
// enabled or not, and the token handles the program has open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace platform::sim {

struct TokenState {
  // The privileges the token holds now, by their Windows names, and whether
  // each is enabled. AdjustTokenPrivileges changes this.
  std::map<std::string, bool> privileges;
  // The privileges a fresh token of the user has (what a restart and a new
  // logon give back).
  std::map<std::string, bool> atLogon;

  // The token of an administrator (what the updater runs as): the shutdown
  // privilege held but not enabled, as Windows gives it.
  static TokenState Administrator();
  // Takes a privilege away from the user (now and at the next logon).
  void Revoke(const std::string& name) {
    privileges.erase(name);
    atLogon.erase(name);
  }
  // true when the token holds privilege name and it is enabled.
  bool IsEnabled(const std::string& name) const {
    auto it = privileges.find(name);
    return it != privileges.end() && it->second;
  }

  // Open token handles and the access each was opened with.
  std::map<std::uintptr_t, Dword> handles;
  std::uintptr_t nextHandle = 0x7A000;
};

// Returns the locally unique number Windows gives the privilege called name
// (without regard to case), or nullopt when there is no such privilege.
std::optional<Dword> PrivilegeNumber(std::string_view name);
// Returns the name of privilege number, or "" when there is none.
std::string PrivilegeName(Dword number);

}  // namespace platform::sim

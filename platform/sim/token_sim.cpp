/*
 * Simulates process-token calls against the current machine's TokenState. OpenProcessToken hands
 * out numbered handles and remembers each one's access mask, and TokenHandleTraits::Close forgets
 * them. LookupPrivilegeValueA maps names to numbers through the privilege table.
 * AdjustTokenPrivileges edits the token's name-to-enabled map and records a privilege event per
 * change. Adjustments succeed only through a handle opened with the adjust right.
 */
#include <algorithm>
#include <cstddef>

#include "platform/error.h"
#include "platform/sim/machine.h"
#include "platform/system_info.h"
#include "platform/token.h"

namespace platform {

bool TokenHandleTraits::Close(Value v) {
  // An unknown or already closed handle fails with invalid handle.
  if (sim::Current().token.handles.erase(reinterpret_cast<std::uintptr_t>(v)) == 0) {
    SetLastError(err::kInvalidHandle);
    return false;
  }
  return true;
}

bool OpenProcessToken(RawHandle process, Dword access, TokenHandle* token) {
  token->Reset();
  sim::TokenState& state = sim::Current().token;
  // Only this process is modelled.
  if (process != GetCurrentProcess()) {
    SetLastError(err::kInvalidHandle);
    return false;
  }
  // Handles are counter values stepping by 4; each open gets a new one, even for the same process.
  const std::uintptr_t value = state.nextHandle;
  state.nextHandle += 4;
  state.handles[value] = access;
  *token = TokenHandle(reinterpret_cast<RawHandle>(value));
  return true;
}

bool LookupPrivilegeValueA(const char* systemName, const char* name, Luid* luid) {
  // Only the local system is accepted: any non-empty system name is rejected as an invalid
  // parameter.
  if ((systemName && *systemName) || !name || !luid) {
    SetLastError(err::kInvalidParameter);
    return false;
  }
  const auto number = sim::PrivilegeNumber(name);
  if (!number) {
    SetLastError(err::kNoSuchPrivilege);
    return false;
  }
  *luid = Luid{*number, 0};
  return true;
}

bool AdjustTokenPrivileges(const TokenHandle& token, bool disableAll,
                           const TokenPrivileges* newState, Dword bufferLength,
                           TokenPrivileges* previousState, Dword* returnLength) {
  sim::Machine& m = sim::Current();
  sim::TokenState& state = m.token;
  auto open = state.handles.find(reinterpret_cast<std::uintptr_t>(token.Get()));
  if (open == state.handles.end()) {
    SetLastError(err::kInvalidHandle);
    return false;
  }
  // The rights come from the access given at open; without the adjust right the call fails before
  // anything changes.
  if (!(open->second & kTokenAdjustPrivileges)) {
    SetLastError(err::kAccessDenied);
    return false;
  }
  if (!disableAll && !newState) {
    SetLastError(err::kInvalidParameter);
    return false;
  }
  // What to change: name -> enabled (nullopt: remove).
  struct Change {
    std::string name;
    bool enable = false;
    bool remove = false;
  };
  std::vector<Change> changes;
  bool allAssigned = true;
  // disableAll ignores newState and turns off each currently enabled privilege; disabled ones are
  // not listed as changes.
  if (disableAll) {
    for (const auto& [name, enabled] : state.privileges)
      if (enabled) changes.push_back({name, false, false});
  } else {
    // TokenPrivileges carries one entry; more are never read.
    for (Dword i = 0; i < newState->privilegeCount && i < 1; ++i) {
      const LuidAndAttributes& p = newState->privileges[i];
      // A LUID with a nonzero high part, or a number not in the table, gives an empty name and is
      // reported as not held.
      const std::string name = p.luid.highPart == 0 ? sim::PrivilegeName(p.luid.lowPart) : "";
      if (name.empty() || !state.privileges.count(name)) {
        allAssigned = false;
        m.Record(sim::event::kPrivilege, {{"privilege", name.empty() ? std::to_string(p.luid.lowPart) : name},
                                          {"result", "not held"}});
        continue;
      }
      // Every listed privilege the token holds is reported with its earlier
      // state, also when it does not change (as Wine does).
      changes.push_back({name, (p.attributes & kSePrivilegeEnabled) != 0,
                         (p.attributes & kSePrivilegeRemoved) != 0});
    }
  }
  // The earlier state of what changes, when the caller wants it and has room.
  if (previousState) {
    const Dword needed = static_cast<Dword>(offsetof(TokenPrivileges, privileges) +
                                            changes.size() * sizeof(LuidAndAttributes));
    if (returnLength) *returnLength = needed;
    // With previousState given, more than one change always fails with insufficient buffer. For
    // example, disableAll on the administrator token makes three changes, one per enabled
    // privilege, and fails here before anything is applied.
    if (bufferLength < needed || changes.size() > 1) {
      SetLastError(err::kInsufficientBuffer);
      return false;
    }
    previousState->privilegeCount = static_cast<Dword>(changes.size());
    // The earlier state is read here, before the loop below applies the changes, so it shows each
    // privilege's value from before this call.
    for (std::size_t i = 0; i < changes.size(); ++i)
      previousState->privileges[i] = {Luid{*sim::PrivilegeNumber(changes[i].name), 0},
                                      state.privileges[changes[i].name] ? kSePrivilegeEnabled : 0};
  }
  for (const Change& c : changes) {
    // Removing erases the name, so a later adjustment of that privilege reports not held.
    if (c.remove)
      state.privileges.erase(c.name);
    else
      state.privileges[c.name] = c.enable;
    m.Record(sim::event::kPrivilege, {{"privilege", c.name},
                                      {"enabled", c.remove ? "removed" : (c.enable ? "1" : "0")},
                                      {"result", "ok"}});
  }
  // The call returns true even when some privilege was not held; only the last error,
  // not-all-assigned, tells the caller.
  SetLastError(allAssigned ? err::kSuccess : err::kNotAllAssigned);
  return true;
}

}  // namespace platform

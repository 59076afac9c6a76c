/*
 * Defines the table of privilege names and numbers and the token an administrator starts with.
 * PrivilegeNumber and PrivilegeName search that table linearly in either direction. Names are
 * compared with formats::SameName rather than exact equality. Administrator lists the privileges
 * held at logon with their enabled flags and copies them as the current set.
 */
#include "platform/sim/token_state.h"

#include "formats/name_fold.h"

namespace platform::sim {

namespace {

// The privileges Windows defines, with the numbers it gives them on every
// system (the SE_..._PRIVILEGE values).
struct Known {
  Dword number;
  const char* name;
};
constexpr Known kPrivileges[] = {
    {2, "SeCreateTokenPrivilege"},        {3, "SeAssignPrimaryTokenPrivilege"},
    {4, "SeLockMemoryPrivilege"},         {5, "SeIncreaseQuotaPrivilege"},
    {6, "SeMachineAccountPrivilege"},     {7, "SeTcbPrivilege"},
    {8, "SeSecurityPrivilege"},           {9, "SeTakeOwnershipPrivilege"},
    {10, "SeLoadDriverPrivilege"},        {11, "SeSystemProfilePrivilege"},
    {12, "SeSystemtimePrivilege"},        {13, "SeProfileSingleProcessPrivilege"},
    {14, "SeIncreaseBasePriorityPrivilege"}, {15, "SeCreatePagefilePrivilege"},
    {16, "SeCreatePermanentPrivilege"},   {17, "SeBackupPrivilege"},
    {18, "SeRestorePrivilege"},           {19, "SeShutdownPrivilege"},
    {20, "SeDebugPrivilege"},             {21, "SeAuditPrivilege"},
    {22, "SeSystemEnvironmentPrivilege"}, {23, "SeChangeNotifyPrivilege"},
    {24, "SeRemoteShutdownPrivilege"},    {25, "SeUndockPrivilege"},
    {26, "SeSyncAgentPrivilege"},         {27, "SeEnableDelegationPrivilege"},
    {28, "SeManageVolumePrivilege"},      {29, "SeImpersonatePrivilege"},
    {30, "SeCreateGlobalPrivilege"},      {31, "SeTrustedCredManAccessPrivilege"},
    {32, "SeRelabelPrivilege"},           {33, "SeIncreaseWorkingSetPrivilege"},
    {34, "SeTimeZonePrivilege"},          {35, "SeCreateSymbolicLinkPrivilege"},
};

}  // namespace

// Twenty-three privileges are held, three of them enabled: SeChangeNotify, SeImpersonate and
// SeCreateGlobal. Privileges not listed, such as SeTcbPrivilege, are not held, so adjusting them
// reports not held.
TokenState TokenState::Administrator() {
  TokenState t;
  t.atLogon = {
      {"SeIncreaseQuotaPrivilege", false}, {"SeSecurityPrivilege", false},
      {"SeTakeOwnershipPrivilege", false}, {"SeLoadDriverPrivilege", false},
      {"SeSystemProfilePrivilege", false}, {"SeSystemtimePrivilege", false},
      {"SeProfileSingleProcessPrivilege", false}, {"SeIncreaseBasePriorityPrivilege", false},
      {"SeCreatePagefilePrivilege", false}, {"SeBackupPrivilege", false},
      {"SeRestorePrivilege", false},      {"SeShutdownPrivilege", false},
      {"SeDebugPrivilege", false},        {"SeSystemEnvironmentPrivilege", false},
      {"SeChangeNotifyPrivilege", true},  {"SeRemoteShutdownPrivilege", false},
      {"SeUndockPrivilege", false},       {"SeManageVolumePrivilege", false},
      {"SeImpersonatePrivilege", true},   {"SeCreateGlobalPrivilege", true},
      {"SeIncreaseWorkingSetPrivilege", false}, {"SeTimeZonePrivilege", false},
      {"SeCreateSymbolicLinkPrivilege", false},
  };
  // privileges starts as a copy of atLogon. AdjustTokenPrivileges edits only privileges, so
  // atLogon keeps the logon state.
  t.privileges = t.atLogon;
  return t;
}

// The first match in the table is returned; a name not in the table gives nullopt.
std::optional<Dword> PrivilegeNumber(std::string_view name) {
  for (const Known& k : kPrivileges)
    if (formats::SameName(name, k.name)) return k.number;
  return std::nullopt;
}

// A number not in the table gives the empty string, which AdjustTokenPrivileges treats as not
// held.
std::string PrivilegeName(Dword number) {
  for (const Known& k : kPrivileges)
    if (k.number == number) return k.name;
  return "";
}

}  // namespace platform::sim

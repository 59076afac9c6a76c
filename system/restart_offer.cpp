/*
 * Finishes a run that replaced files. OfferRestart writes the filter merits through
 * RegistrationHelper around a yes/no question, and on Yes it enables the shutdown privilege and
 * asks for a reboot. ClearAutoRunEntry removes the updater's value from the Run key.
 */
#include "system/restart_offer.h"

#include <string>

#include "package/program_strings.h"
#include "platform/registry.h"
#include "platform/restart.h"
#include "platform/system_info.h"
#include "platform/token.h"
#include "platform/ui.h"
#include "resources/resource.h"
#include "system/registration.h"

namespace sys {

void AcquireShutdownPrivilege(const char* name) {
  platform::TokenHandle token;
  if (!platform::OpenProcessToken(platform::GetCurrentProcess(),
                                  platform::kTokenAdjustPrivileges | platform::kTokenQuery, &token)) {
    return;
  }
  platform::Luid luid;
  // The privilege name must be turned into its LUID before it can be enabled in the token.
  if (!platform::LookupPrivilegeValueA(nullptr, name, &luid)) return;
  platform::TokenPrivileges enable;
  enable.privilegeCount = 1;
  enable.privileges[0] = {luid, platform::kSePrivilegeEnabled};
  // Neither the previous state nor the result of AdjustTokenPrivileges is kept, so a failed enable
  // only shows when the reboot request fails.
  platform::AdjustTokenPrivileges(token, false, &enable, 0, nullptr, nullptr);
}

bool OfferRestart(platform::WindowHandle owner) {
  RegistrationHelper merits;
  // Merits are written before the question, again on Yes just before the reboot request, and once
  // more after it.
  merits.SetFilterMerits();
  const std::string question = package::ProgramString(IDS_ASK_RESTART);
  const std::string caption = package::ProgramString(IDS_TITLE);
  const bool restart = platform::MessageBoxA(owner, question.c_str(), caption.c_str(),
                                             platform::mb::kYesNo | platform::mb::kIconQuestion) ==
                       platform::kIdYes;
  if (restart) {
    merits.SetFilterMerits();
    AcquireShutdownPrivilege(platform::kSeShutdownName);
    // ExitWindowsEx only starts the shutdown and returns, so execution goes on to the last
    // SetFilterMerits call.
    platform::ExitWindowsEx(platform::ewx::kReboot, 0);
  }
  merits.SetFilterMerits();
  return restart;
}

bool ClearAutoRunEntry() {
  platform::KeyHandle key;
  // Creating with all access also opens an existing key, and fails without the rights to change
  // HKEY_LOCAL_MACHINE.
  if (platform::RegCreateKeyExA(platform::kHkeyLocalMachine, kAutoRunKey,
                                platform::kRegOptionNonVolatile, platform::kKeyAllAccess, &key,
                                nullptr) != platform::err::kSuccess) {
    return false;
  }
  platform::RegDeleteValueA(key.Get(), kAutoRunValue);  // a missing value is no error
  return true;
}

}  // namespace sys

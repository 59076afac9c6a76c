#include "system/restart_offer.h"

#include "platform/registry.h"
#include "platform/system_info.h"
#include "platform/token.h"

namespace sys {

void AcquireShutdownPrivilege(const char* name) {
  platform::TokenHandle token;
  if (!platform::OpenProcessToken(platform::GetCurrentProcess(),
                                  platform::kTokenAdjustPrivileges | platform::kTokenQuery, &token)) {
    return;
  }
  platform::Luid luid;
  if (!platform::LookupPrivilegeValueA(nullptr, name, &luid)) return;
  platform::TokenPrivileges enable;
  enable.privilegeCount = 1;
  enable.privileges[0] = {luid, platform::kSePrivilegeEnabled};
  platform::AdjustTokenPrivileges(token, false, &enable, 0, nullptr, nullptr);
}

bool ClearAutoRunEntry() {
  platform::KeyHandle key;
  if (platform::RegCreateKeyExA(platform::kHkeyLocalMachine, kAutoRunKey,
                                platform::kRegOptionNonVolatile, platform::kKeyAllAccess, &key,
                                nullptr) != platform::err::kSuccess) {
    return false;
  }
  platform::RegDeleteValueA(key.Get(), kAutoRunValue);  // a missing value is no error
  return true;
}

}  // namespace sys

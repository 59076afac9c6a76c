// The end of a run that replaced files: the restart question with the
// privilege a restart needs, and the removal of the updater's own
// automatic-start value, which a resumed run must not find.
#pragma once

#include "platform/types.h"

namespace sys {

// The automatic-start key under HKEY_LOCAL_MACHINE and the updater's value
// name in it.
inline constexpr const char* kAutoRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* kAutoRunValue = "qlxupdater";

// Enables the privilege called name in the process's token (opened for
// adjusting and querying); other privileges stay as they are. Failures are
// not reported: the privilege then stays as it was, and the restart request
// that needs it fails.
void AcquireShutdownPrivilege(const char* name);

// Writes the suite's filter merits, asks question 107 (Yes and No, caption
// string 103, owned by owner) and on Yes writes the merits again, enables
// the shutdown privilege and asks Windows to restart (EWX_REBOOT, reason 0;
// a refusal is not reported); whatever the answer, the merits are written a
// last time. Returns true when Yes was chosen.
bool OfferRestart(platform::WindowHandle owner);

// Opens (or creates) the automatic-start key with full access and deletes
// the value "qlxupdater" when it is there. false when the key cannot be
// opened (no administrator rights), true otherwise.
bool ClearAutoRunEntry();

}  // namespace sys

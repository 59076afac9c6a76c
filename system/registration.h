// Component registration: the system's registration program for the
// self-registering files of the list, and the merits of the suite's
// DirectShow filter registrations (system/filter_merit_table.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry.h"

namespace sys {

// The registration program in the system folder.
inline constexpr const char* kRegistrationProgram = "Regsvr32.exe";

// Returns the key path of a filter instance under HKEY_LOCAL_MACHINE.
std::string FilterInstanceKey(const char* clsid);

// The registration operations; they keep no state, so a helper made on the
// stack around their use is all it takes.
class RegistrationHelper {
 public:
  // Writes the merit of every instance of the table, group A to D, all of
  // them even when some fail. Returns true when every instance of at least
  // one group succeeded.
  bool SetFilterMerits();
  // Rewrites the merit (the 32 bits at byte offset 4) of the "FilterData"
  // value of keyPath under root, every other byte as it was. false, with
  // nothing changed or created, when the key or value is missing, is not
  // REG_BINARY, is shorter than 8 bytes or cannot be written.
  bool SetFilterMerit(std::uint32_t merit, platform::Hkey root, const char* keyPath);
  // Starts the registration program on the file at path ("/s", "/u" when
  // unregistering, the path in double quotes), then waits 500 ms and up to
  // 20 x 100 ms more while the program's file is in use. true when the
  // program was started; the registration's own outcome is not examined.
  bool RunRegsvr32(const char* path, bool unregister);
};

}  // namespace sys

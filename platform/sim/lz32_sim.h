// The simulated machine's "LZ32.DLL": the expansion library as a set of
// exports over the machine's file system, expanding with the codec's
// system-compatible policy so that damaged input gives the bytes Windows gives.
#pragma once

#include <string>

namespace platform::sim {

class Machine;

// Puts LZ32.DLL into the machine's system folder (a file and its exports).
void InstallLz32(Machine& machine);
// The absolute path where InstallLz32 puts the library.
std::string Lz32Path(const Machine& machine);

}  // namespace platform::sim

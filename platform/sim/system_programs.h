// Programs that come with the simulated Windows itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/libraries.h"
#include "platform/sim/programs.h"

namespace platform::sim {

class Machine;

// The registration program "Regsvr32.exe" in the system folder (the machine
// puts it there when it is made). It takes switches ("/s" silent, "/u"
// unregister, "-" works as "/", any case) and library paths (quoted when
// they hold spaces); for each library it loads, it runs the library's
// registration or unregistration (SimLibrary::registration) through the
// registry calls, with the rights and registry view of the program that
// started it. Each library gives a `library` event: library, call
// ("DllRegisterServer" or "DllUnregisterServer") and result ("ok", "not
// found", "not a library", "no entry point", "failed"). It runs runMs
// (300 ms unless changed in its SimProgram), holding its own file meanwhile.
void InstallRegsvr32(Machine& machine);

// How long the registration program runs unless told otherwise.
inline constexpr std::uint64_t kRegsvr32RunMs = 300;

// Returns the registration program (kind "Regsvr32", no settings) as
// InstallRegsvr32 puts it, for a machine that keeps it elsewhere.
SimProgram Regsvr32Program();

// Puts a self-registering library at path (a file and a definition without
// exports of its own) whose registration writes and removes values.
SimLibrary& InstallSelfRegisteringLibrary(Machine& machine, const std::string& path,
                                          std::vector<RegistrationValue> values);

// Splits a program's parameters into words as the C runtime does: spaces
// separate them, and double quotes group spaces into a word (the quotes
// themselves are dropped).
std::vector<std::string> SplitParameters(const std::string& parameters);

}  // namespace platform::sim

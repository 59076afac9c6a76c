// The programs that a machine folder can describe (machine.ini's [Programs]):
// the scripted behaviours of the simulated Windows and of the installed suite,
// each made from its kind and settings, and told back the same way through
// SimProgram::kind and SimProgram::settings.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/programs.h"

namespace platform::sim {

// A program's settings by lower-case name, values as ANSI text.
using ProgramSettings = std::map<std::string, std::string>;

// Returns the kinds a machine folder knows, in the spelling SimProgram::kind
// has: "Regsvr32" (the system's registration program), "GenSvcSetup" (the
// suite's service setup program), "MountPrep" (the suite's virtual-drive
// installer) and "Lantern" (the suite's resident program with its window).
const std::vector<std::string>& ProgramKinds();

// Returns the program of kind (any case) with settings. Every kind takes
// "run" (how long it runs, holding its own file, in ms); "GenSvcSetup" also
// "service" (the service's name), "binary" (the service's program file, an
// absolute path, or "" for tnsvcgen.exe beside the setup program), "install"
// (ms) and "remove" (ms, or "never"); "Lantern" also "title" and "close" (ms
// after WM_CLOSE, or "never"). A setting not given keeps the kind's default.
// Nothing, with *error (when given) naming the kind or setting at fault, for
// an unknown kind, a setting the kind does not have or a value that does not
// parse.
std::optional<SimProgram> MakeProgram(std::string_view kind, const ProgramSettings& settings,
                                      std::string* error = nullptr);

// Returns the settings that make program again with MakeProgram: its own
// settings and "run". Only meaningful for a program of one of ProgramKinds().
ProgramSettings SettingsOfProgram(const SimProgram& program);

}  // namespace platform::sim

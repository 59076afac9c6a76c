// A simulated machine kept in a host folder, so that people can describe one
// by hand and tests, upkit and the Wine helper can share sample machines:
//
//   machine.ini          settings: paths, clock, drives, Windows release,
//                        message-box answers, read-only keys, services,
//                        other programs' windows, programs that can be
//                        started, held files (see machine_ini.h); required
//   registry.reg         the registry as regedit writes it (see reg_file.h:
//                        REGEDIT4 in UTF-8 with a byte-order mark when
//                        saved; any form ImportRegFile takes when loaded,
//                        so older ANSI files still load); absent: an empty
//                        registry
//   drive_c/             the files and folders of C: (see drive_folder.h)
//   drive_c.attributes   their attributes and three times; optional
//   drive_d/ ...         further drives, each listed under [Drives]
//
// Other files in the folder are ignored (a README, notes).
//
// What the folder shows is what is really there: on a 64-bit machine the
// 32-bit system files that the updater sees in its system folder live in
// drive_c/Windows/SysWOW64, and drive_c/Windows/system32 holds the 64-bit
// ones. The registry is the one the updater sees (the simulation has one
// view of it; under Wine it is the 32-bit view).
//
// Loading starts from a fresh machine with the settings of machine.ini: its
// drives (empty), its system folder with "drivers", its temporary folder and
// the system libraries that the simulation provides (kernel32.dll, lz32.dll;
// on a 64-bit machine SysWOW64 with their 32-bit copies), made at the clock's
// start time, with the registration program Regsvr32.exe. The drive
// folders are then laid over that, so a file there replaces the machine's
// own. Then come the registry, the services (a running one holding its
// program file), the programs, the other programs' windows and the held
// files, and the transcript starts empty. Loading is all or nothing: any
// error leaves no machine.
//
// Saving keeps all of that: the registry keys the program may not change,
// the services, the programs of the kinds machine.ini knows (a program whose
// behaviour a test wrote cannot be saved, and saving refuses it), other
// programs' windows (one per class) and the files other programs hold, with
// the time each is let go. Not kept in a folder: the program module (its
// resources), the scripted libraries, the program's own windows and open
// handles, timed events (a window's pending close, a service's pending
// installation) and the transcript.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/drive_folder.h"
#include "platform/sim/machine.h"
#include "platform/sim/machine_ini.h"

namespace platform::sim {

// Returns the machine the folder describes, or null with *error (when given)
// naming the file at fault: "machine.ini: line 4: ...", "registry.reg: line
// 9: ...", "drive_c/Windows/x: ...", "drive_c.attributes: line 2: ...".
std::unique_ptr<Machine> LoadMachineFolder(const std::filesystem::path& folder, std::string* error = nullptr);

// Writes machine into folder, which must not exist or be empty; the clock is
// saved at the machine's current virtual time. Returns false with *error set
// (when given) when something cannot be written so that it loads back the
// same; the folder is then left as it was found.
bool SaveMachineFolder(const Machine& machine, const std::filesystem::path& folder, std::string* error = nullptr);

// Returns the settings of machine as machine.ini holds them.
MachineSettings SettingsOf(const Machine& machine);

// Returns the entries of drive letter of a machine folder (its drive_x
// folder with drive_x.attributes applied; times that the manifest leaves
// open are clockStart, the machine's clock at its start); an empty list
// when the drive has no folder. Errors as LoadMachineFolder.
std::optional<std::vector<DriveEntry>> ReadMachineDrive(const std::filesystem::path& folder, char letter,
                                                        FileTime clockStart, std::string* error = nullptr);

}  // namespace platform::sim

// machine.ini, the settings file of a machine folder: the machine's paths and
// clock, its drives, its Windows release, the scripted message-box answers
// and the registry keys the user may not change. The file is read by the
// rules of the profile functions, so a value means what
// GetPrivateProfileStringA would make of it (blanks around it dropped, one
// pair of matching quotes removed), in one pass over the file.
//
// The file is stricter than the profile functions, because a mistake in a
// hand-written machine should be found, not silently ignored. Every one of
// these is an error naming its line:
// - a section or key this file does not define (except in the reserved
//   sections [Services], [Windows] and [Programs], kept for later features,
//   whose content is ignored);
// - a section or key given twice, a key before the first section, a line
//   that is neither "[section]", "name=value", blank nor a comment (a line
//   starting with ';' or '#');
// - a value that does not parse, or that names a drive the machine lacks.
// Keys that are absent keep the machine's defaults.
//
// [Machine]  CommandLine, ProgramPath, SystemDirectory, TempPath: ANSI text;
//            Clock: the virtual clock's start, a FILETIME number or an ISO
//            time such as 2026-01-05T09:00:00Z.
// [Drives]   one key per drive letter: its free bytes (C=21474836480). C:
//            is always there, with the machine's default free space unless
//            given here.
// [OS]       Version: a Wine version name (winxp, win7, ...) whose record
//            the other keys then change; Platform: win32s, 9x, nt or a
//            number; Major, Minor, Build; ServicePack (the text);
//            ServicePackMajor, ServicePackMinor; SuiteMask; ProductType:
//            workstation, domaincontroller, server or a number;
//            ExtendedRecord, OffersIsWow64Process, OffersWow64FsRedirection,
//            SixtyFourBit: yes or no; FailingQuerySizes: a comma list.
// [MessageBoxes]  Answers: a comma list of button ids or names (ok, cancel,
//            abort, retry, ignore, yes, no, close, help, tryagain, continue).
// [Registry] one key per registry key (full root name, e.g.
//            HKEY_LOCAL_MACHINE\Software) with the value "read-only".
// Numbers are decimal or hexadecimal with "0x".
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sim/os_state.h"
#include "platform/sim/registry.h"
#include "platform/types.h"

namespace platform::sim {

// Everything machine.ini holds. Text is ANSI (code page 932).
struct MachineSettings {
  std::string commandLine;
  std::string programPath;
  std::string systemDirectory;
  std::string tempPath;
  FileTime clock;  // where the virtual clock starts
  // Free bytes of each drive, by capital letter. C is always there.
  std::map<char, std::uint64_t> drives;
  // The Windows release; its wow64 member is not used (see sixtyFourBit).
  OsState os;
  bool sixtyFourBit = false;
  std::vector<int> messageBoxAnswers;
  // Keys the user may read but not change, by root and path.
  std::vector<std::pair<RootKey, std::string>> readOnlyKeys;
};

// Returns defaults changed by what the machine.ini file bytes say (any
// encoding DecodeTextFile accepts). Returns nothing with *error set to
// "line N: <what is wrong>" (when given) for a file it refuses.
std::optional<MachineSettings> ParseMachineIni(std::string_view fileBytes, const MachineSettings& defaults,
                                               std::string* error = nullptr);

// Returns machine.ini text (UTF-8, LF line ends) holding every setting, so
// that ParseMachineIni gives the same settings back from any defaults.
// Returns nothing with *error set (when given) when a setting cannot be
// written so: text with a line break or a zero byte, text that is not valid
// code page 932, a registry path holding '='.
std::optional<std::string> WriteMachineIni(const MachineSettings& settings, std::string* error = nullptr);

// Returns the name machine.ini uses for a message-box answer ("yes"), or its
// number as text when it has no name.
std::string AnswerName(int answer);

}  // namespace platform::sim

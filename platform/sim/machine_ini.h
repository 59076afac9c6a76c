// machine.ini, the settings file of a machine folder: the machine's paths and
// clock, its drives, its Windows release, the scripted message-box answers,
// the registry keys the user may not change, and what other programs do: the
// services, the other programs' windows, the programs that can be started
// and the files other programs hold open. The file is read by the
// rules of the profile functions, so a value means what
// GetPrivateProfileStringA would make of it (blanks around it dropped, one
// pair of matching quotes removed), in one pass over the file.
//
// The file is stricter than the profile functions, because a mistake in a
// hand-written machine should be found, not silently ignored. Every one of
// these is an error naming its line:
// - a section or key this file does not define;
// - a section or key given twice, a key before the first section, a line
//   that is neither "[section]", "name=value", blank nor a comment (a line
//   starting with ';' or '#');
// - a value that does not parse, or that names a drive the machine lacks;
// - (when the machine is built, see machine_folder.h) a running service or a
//   held file whose file the machine lacks, or a file that cannot be held.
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
//
// The next four sections describe one thing per key, and their values are
// lists: a first field, then settings "name=value", separated by '|' (which
// no Windows path or name holds). Blanks around fields are dropped, and a
// field in matching quotes loses them. Times are milliseconds of the
// machine's clock; paths are absolute, where the files really are (on a
// 64-bit machine the 32-bit system files are in SysWOW64), and need not
// exist unless said.
// [Services] name = program file | display=<name> | state=running|stopped
//            The service control manager's services. The program file may
//            be empty; a running service (the default) holds it, so it must
//            exist.
//            tnsvcg=C:\Program Files\Common Files\Nv\QLXCommon\tnsvcgen.exe
// [Windows]  class = title | program=<path> | close=<ms>|never
//            Other programs' top-level windows, one per class, open when the
//            machine starts: the owning program, and how long after WM_CLOSE
//            the window closes (0 unless given; never: it does not).
//            NvLantern=Lantern | program=C:\...\NvLantern.exe | close=1200
// [Programs] path = kind | setting=value | ...
//            Programs that ShellExecuteA or a restart can start, by the path
//            of their file, with the kind of scripted behaviour and its
//            settings (see program_kinds.h): Regsvr32 | run=<ms>;
//            GenSvcSetup | service=<name> | binary=<path> | install=<ms> |
//            remove=<ms>|never | run=<ms>; MountPrep | run=<ms>;
//            Lantern | title=<text> | close=<ms>|never | run=<ms>.
//            The machine's own Regsvr32.exe in its system folder is always
//            there and not listed.
// [HeldFiles] path = <ms>|never | access=<rights> | share=<rights>
//            Files that other programs hold open when the machine starts
//            (they must exist): until that time, or (never) until Windows
//            restarts. Rights are read, write and delete joined by '+', or
//            none; access is read and share is read unless given, as for a
//            running program's own file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sim/os_state.h"
#include "platform/sim/program_kinds.h"
#include "platform/sim/registry.h"
#include "platform/types.h"

namespace platform::sim {

// The line of machine.ini a setting came from, so that a mistake found when
// the machine is built can name it; 0 when it was not read from a file.
// Settings compare equal whatever their lines.

// A service of the service control manager ([Services]).
struct ServiceSetting {
  std::string name;
  std::string binaryPath;   // its program file; "" for none
  std::string displayName;  // "" for the name itself
  bool running = true;      // a running service holds its program file
  int line = 0;
  bool operator==(const ServiceSetting& o) const {
    return name == o.name && binaryPath == o.binaryPath && displayName == o.displayName && running == o.running;
  }
};

// Another program's top-level window ([Windows]).
struct WindowSetting {
  std::string className;
  std::string title;
  std::string program;  // the owning program's path; "" when not told
  std::optional<std::uint64_t> closeAfterMs = 0;  // after WM_CLOSE; nullopt: never
  int line = 0;
  bool operator==(const WindowSetting& o) const {
    return className == o.className && title == o.title && program == o.program && closeAfterMs == o.closeAfterMs;
  }
};

// A program that can be started ([Programs]).
struct ProgramSetting {
  std::string path;  // where its file really is
  std::string kind;  // one of ProgramKinds()
  ProgramSettings settings;
  int line = 0;
  bool operator==(const ProgramSetting& o) const {
    return path == o.path && kind == o.kind && settings == o.settings;
  }
};

// A file that another program holds open ([HeldFiles]).
struct HeldFileSetting {
  std::string path;
  Dword access = kGenericRead;
  Dword share = kFileShareRead;
  // When the program lets go, in ms from the clock's start; nullopt: at the
  // next restart.
  std::optional<std::uint64_t> releaseAfterMs;
  int line = 0;
  bool operator==(const HeldFileSetting& o) const {
    return path == o.path && access == o.access && share == o.share && releaseAfterMs == o.releaseAfterMs;
  }
};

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
  std::vector<ServiceSetting> services;
  std::vector<WindowSetting> windows;
  std::vector<ProgramSetting> programs;
  std::vector<HeldFileSetting> heldFiles;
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
// code page 932, a registry path or another key holding '=' (or blanks at an
// end), a field of a list holding '|', two windows of one class, a program
// of a kind this file does not know.
std::optional<std::string> WriteMachineIni(const MachineSettings& settings, std::string* error = nullptr);

// Returns the name machine.ini uses for a message-box answer ("yes"), or its
// number as text when it has no name.
std::string AnswerName(int answer);

// Returns access rights, or share rights, as [HeldFiles] writes them:
// "read+write", "none".
std::string AccessRightsText(Dword access);
std::string ShareRightsText(Dword share);

}  // namespace platform::sim

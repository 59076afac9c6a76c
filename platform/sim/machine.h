// The simulated Windows machine that the sim backend of platform/ acts on.
// A test makes a Machine, makes it current with ScopedMachine, and every
// platform call of the code under test then reads and changes that machine.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/faults.h"
#include "platform/sim/file_system.h"
#include "platform/sim/libraries.h"
#include "platform/sim/os_state.h"
#include "platform/sim/program_module.h"
#include "platform/sim/programs.h"
#include "platform/sim/registry.h"
#include "platform/sim/registry_access.h"
#include "platform/sim/restart_state.h"
#include "platform/sim/services.h"
#include "platform/sim/suite_libraries.h"
#include "platform/sim/timed_events.h"
#include "platform/sim/token_state.h"
#include "platform/sim/transcript.h"
#include "platform/sim/window_system.h"
#include "platform/types.h"

namespace platform::sim {

// The virtual clock: Sleep advances it at once and is recorded.
class Clock {
 public:
  std::uint64_t NowMs() const { return nowMs_; }
  void Advance(std::uint64_t ms) { nowMs_ += ms; }
  // Returns the current time as a FILETIME (the machine's start time plus the
  // virtual milliseconds that have passed).
  FileTime NowFileTime() const { return FileTime::FromValue(start_ + nowMs_ * 10000ull); }
  void SetStart(FileTime start) { start_ = start.Value(); }

 private:
  // 2026-01-03 17:00:00 UTC.
  std::uint64_t start_ = 134119332000000000ull;
  std::uint64_t nowMs_ = 0;
};

// A handle of the simulated expansion library: an open file of the machine.
struct LzOpenFile {
  std::uintptr_t file = 0;
  bool forWriting = false;
};

class Machine {
 public:
  Machine();
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  FileSystem files;
  Clock clock;
  ProgramModule program;
  WindowSystem windows;
  LibraryTable libraries;
  Registry registry;
  KeyTable openKeys;                       // registry keys the program holds open
  RegistryPermissions registryPermissions;  // keys the program may not change
  std::map<int, LzOpenFile> lzHandles;  // open handles of the simulated LZ32.DLL
  OsState os;            // Windows release and bitness (SetOs, MakeSixtyFourBit)
  SuiteLibraries suite;  // answers and records of the suite's simulated libraries
  ProgramTable programs;    // programs that can be started, by folded path
  ServiceTable services;    // the service control manager's services
  TimedEvents timedEvents;  // what happens later on the clock (see Schedule)
  TokenState token = TokenState::Administrator();  // the program's access token
  Faults faults;            // planned failures of operations (tests)
  // The shutdown or restart the program asked for, if any (ExitWindowsEx);
  // Restart() carries it out.
  std::optional<RestartRequest> restartRequest;
  // What else a restart applies, run in order before the RunOnce values
  // (e.g. file moves that wait for the restart).
  std::vector<TimedAction> restartHooks;
  std::uint64_t restartMs = 60000;  // how long a restart takes on the clock
  std::string programPath = "C:\\VariridaUpdate.exe";
  std::string commandLine = "\"C:\\VariridaUpdate.exe\"";
  std::string systemDirectory = "C:\\Windows\\system32";
  std::string tempPath = "C:\\Windows\\Temp\\";
  Dword lastError = 0;
  unsigned tempCounter = 0;
  std::vector<Event> transcript;

  // Schedules action to happen delayMs virtual milliseconds from now (what
  // says what for people). It fires when the clock passes that time, inside
  // the Sleep that passes it; returns its id for timedEvents.Cancel.
  std::uint64_t Schedule(std::uint64_t delayMs, std::string what, TimedAction action);
  // Moves the clock ms forward and fires, in time order, every timed event
  // due by then (also those that firing events schedule), each at its own
  // time. Sleep does this.
  void PassTime(std::uint64_t ms);

  // Restarts Windows: every other program ends (its timed events are
  // dropped, its windows close, its files are let go; running services hold
  // their program files again), the token is a fresh one, the clock moves
  // restartMs on, the restart hooks run, then each RunOnce value (HKLM
  // Software\Microsoft\Windows\CurrentVersion\RunOnce, and its 32-bit view
  // on a 64-bit machine) is removed and run once through the program table
  // (a name starting with "!" is removed after it ran), then the Run values
  // run. A value that starts the updater itself (programPath) is not run:
  // its command line becomes commandLine and is reported, so that the
  // caller starts the updater again. Records `restart` events.
  RestartOutcome Restart();

  // Appends an event with its named fields at the current virtual time.
  void Record(std::string kind, std::vector<EventField> fields);
  // Appends an event whose only field is a text for people ("detail").
  void Record(std::string kind, std::string detail);
};

// Returns the current machine; aborts the process when none is current,
// because a platform call outside a simulated machine is a test fault.
Machine& Current();
// true when a machine is current.
bool HasCurrent();

// Makes machine the current one for its lifetime and restores the previous one.
class ScopedMachine {
 public:
  explicit ScopedMachine(Machine& machine);
  ~ScopedMachine();
  ScopedMachine(const ScopedMachine&) = delete;
  ScopedMachine& operator=(const ScopedMachine&) = delete;

 private:
  Machine* previous_;
};

}  // namespace platform::sim

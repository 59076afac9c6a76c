/*
 * Builds a Machine with its system folders, LZ32.DLL, the kernel library and Regsvr32. It drives
 * the virtual clock through timed events, records transcript events, and keeps the process-wide
 * current machine that platform calls read through Current().
 */
#include "platform/sim/machine.h"

#include <cstdio>
#include <cstdlib>

#include "platform/sim/lz32_sim.h"
#include "platform/sim/os_state.h"
#include "platform/sim/system_programs.h"

namespace platform::sim {

namespace {
Machine* g_current = nullptr;
}

Machine::Machine() {
  // Attaching the file system first lets the Install calls below key library definitions by
  // resolved paths.
  libraries.AttachFileSystem(&files);
  files.AttachClock([this] { return clock.NowMs(); });
  const FileTime t = clock.NowFileTime();
  files.MakeFolders(systemDirectory, t);
  files.MakeFolders(systemDirectory + "\\drivers", t);
  files.MakeFolders(tempPath, t);
  InstallLz32(*this);
  InstallKernel32(*this);
  InstallRegsvr32(*this);
}

Machine::~Machine() = default;

std::uint64_t Machine::Schedule(std::uint64_t delayMs, std::string what, TimedAction action) {
  return timedEvents.At(clock.NowMs() + delayMs, std::move(what), std::move(action));
}

void Machine::PassTime(std::uint64_t ms) {
  const std::uint64_t until = clock.NowMs() + ms;
  // TakeDue is asked again after each firing, so events that a firing schedules before until also
  // fire. e.g. at 100, PassTime(50) with an event at 120 moves to 120, fires it, then advances 30
  // to 150.
  while (auto due = timedEvents.TakeDue(until)) {
    // An event scheduled in the past (at a time already passed) fires now.
    if (due->first.atMs > clock.NowMs()) clock.Advance(due->first.atMs - clock.NowMs());
    if (due->second) due->second(*this);
  }
  clock.Advance(until - clock.NowMs());
}

void Machine::Record(std::string kind, std::vector<EventField> fields) {
  transcript.push_back({clock.NowMs(), std::move(kind), std::move(fields)});
}

void Machine::Record(std::string kind, std::string detail) {
  Record(std::move(kind), std::vector<EventField>{{"detail", std::move(detail)}});
}

Machine& Current() {
  if (!g_current) {
    std::fputs("platform::sim: a platform call was made with no simulated machine current\n",
               stderr);
    std::abort();
  }
  return *g_current;
}

bool HasCurrent() { return g_current != nullptr; }

// Scopes nest: each restores the machine that was current when it was made.
ScopedMachine::ScopedMachine(Machine& machine) : previous_(g_current) { g_current = &machine; }
ScopedMachine::~ScopedMachine() { g_current = previous_; }

}  // namespace platform::sim

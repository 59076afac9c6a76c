// ExitWindowsEx on the simulated machine, and what a restart applies.
#include "platform/error.h"
#include "platform/restart.h"
#include "platform/shell.h"
#include "platform/sim/file_holds.h"
#include "platform/sim/machine.h"
#include "platform/token.h"

namespace platform {

// The request is only recorded and stored; nothing restarts until Machine::Restart runs.
bool ExitWindowsEx(unsigned flags, Dword reason) {
  sim::Machine& m = sim::Current();
  // Logging off needs no privilege; ending the system does.
  const bool endsSystem = (flags & (ewx::kShutdown | ewx::kReboot | ewx::kPowerOff)) != 0;
  // Refused requests are still recorded as events before failing.
  const bool allowed = !endsSystem || m.token.IsEnabled(kSeShutdownName);
  m.Record(sim::event::kRestart, {{"action", "requested"},
                                  {"flags", std::to_string(flags)},
                                  {"reason", std::to_string(reason)},
                                  {"result", allowed ? "accepted" : "refused"}});
  if (!allowed) {
    SetLastError(err::kPrivilegeNotHeld);
    return false;
  }
  // A later accepted request replaces an earlier one.
  m.restartRequest = sim::RestartRequest{flags, reason, m.clock.NowMs()};
  return true;
}

namespace sim {

namespace {

constexpr const char* kWindowsKey = "Software\\Microsoft\\Windows\\CurrentVersion";
constexpr const char* kWow64WindowsKey = "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion";

// Root and key are kept with each value so that DeleteEntry can find the value again after it has
// been read.
struct StartEntry {
  RootKey root;
  std::string key;
  std::string name;
  std::string commandLine;
};

// Returns the string values of root\key in their order.
std::vector<StartEntry> EntriesOf(const Machine& m, RootKey root, const std::string& key) {
  std::vector<StartEntry> out;
  const RegKey* k = m.registry.FindKey(root, key);
  if (!k) return out;
  for (const RegValue& v : k->values()) {
    // Only REG_SZ and REG_EXPAND_SZ values are start entries; values of other types are skipped.
    if (v.type != kRegSz && v.type != kRegExpandSz) continue;
    std::string data = v.data;
    while (!data.empty() && data.back() == '\0') data.pop_back();
    out.push_back({root, key, v.name, data});
  }
  return out;
}

// The keys a restart reads, native first.
std::vector<std::string> KeysNamed(const Machine& m, const char* leaf) {
  // With "RunOnce" on a wow64 machine this gives the native ...\CurrentVersion\RunOnce key and
  // then its Wow6432Node twin.
  std::vector<std::string> keys = {std::string(kWindowsKey) + "\\" + leaf};
  if (m.os.wow64) keys.push_back(std::string(kWow64WindowsKey) + "\\" + leaf);
  return keys;
}

void DeleteEntry(Machine& m, const StartEntry& e) {
  RegKey* k = m.registry.FindKey(e.root, e.key);
  // Nothing is recorded when the value is already gone.
  if (!k || !k->DeleteValue(e.name)) return;
  m.Record(event::kRegistry, {{"key", std::string(RootKeyName(e.root)) + "\\" + e.key},
                              {"value", e.name},
                              {"deleted", "1"}});
}

// true when program names the updater's own file.
bool IsUpdater(Machine& m, const std::string& program) {
  // Files are compared by their FileSystem keys after resolving; program is also tried with
  // ".exe", so "setup" matches setup.exe.
  const auto self = m.files.Resolve(m.programPath);
  if (!self) return false;
  for (const std::string& name : {program, program + ".exe"}) {
    const auto abs = m.files.Resolve(name);
    if (abs && FileSystem::KeyOf(*abs) == FileSystem::KeyOf(*self)) return true;
  }
  return false;
}

// Runs one start entry; returns true when it started the updater.
bool RunEntry(Machine& m, const StartEntry& e, RestartOutcome& outcome) {
  const auto [program, parameters] = SplitCommandLine(m, e.commandLine);
  // The updater is not started as a program here; its command line is handed back so that the
  // caller can run it again.
  if (!program.empty() && IsUpdater(m, program)) {
    outcome.updaterCommandLine = e.commandLine;
    m.commandLine = e.commandLine;
    m.Record(event::kRestart, {{"action", "updater starts"}, {"commandLine", e.commandLine}});
    return true;
  }
  StartProgram(m, nullptr, program, parameters, "", sw::kShowNormal);
  return false;
}

}  // namespace

// Ends every foreign program, drops file holds and handles, resets privileges and advances the
// clock. Then it restarts the services, runs the hooks, runs HKLM RunOnce values, and finally runs
// the HKLM and HKCU Run values.
RestartOutcome Machine::Restart() {
  ScopedMachine current(*this);
  RestartOutcome outcome;
  std::vector<EventField> fields = {{"action", "restarting"}};
  if (restartRequest) fields.push_back({"flags", std::to_string(restartRequest->flags)});
  Record(event::kRestart, std::move(fields));

  // Every other program ends.
  timedEvents.Clear();
  // Handles are collected first so that windows are not destroyed while windows.All() is being
  // walked.
  std::vector<std::uintptr_t> foreign;
  for (const SimWindow* w : windows.All())
    if (w->foreign) foreign.push_back(w->handle);
  for (std::uintptr_t h : foreign) windows.Destroy(*this, reinterpret_cast<WindowHandle>(h));
  for (std::uintptr_t h : files.ExternalHandles()) ReleaseFile(*this, h);
  // Privileges enabled during the session are lost; only those held at logon remain.
  token.privileges = token.atLogon;
  token.handles.clear();
  restartRequest.reset();
  clock.Advance(restartMs);

  // Windows starts.
  RestartServices(*this);
  std::vector<TimedAction> hooks;
  // Swapping empties restartHooks first, so each hook runs once and hooks added while running wait
  // for the next restart.
  hooks.swap(restartHooks);
  for (TimedAction& hook : hooks)
    if (hook) hook(*this);

  for (const std::string& key : KeysNamed(*this, "RunOnce")) {
    // EntriesOf copies the values, so deleting them inside this loop does not disturb it.
    for (const StartEntry& e : EntriesOf(*this, RootKey::kLocalMachine, key)) {
      // A value is removed before it runs, so that a program that brings the
      // system down does not run again; "!" defers that until it has run.
      const bool deferred = !e.name.empty() && e.name[0] == '!';
      if (!deferred) DeleteEntry(*this, e);
      outcome.ranOnce.push_back(e.commandLine);
      // The result is ignored: every RunOnce value runs even after one has started the updater,
      // and a later match replaces updaterCommandLine.
      RunEntry(*this, e, outcome);
      if (deferred) DeleteEntry(*this, e);
    }
  }
  // Run values are not deleted; HKLM native, HKLM Wow6432Node, then HKCU's native key, in that
  // order.
  std::vector<StartEntry> logon;
  for (const std::string& key : KeysNamed(*this, "Run"))
    for (StartEntry& e : EntriesOf(*this, RootKey::kLocalMachine, key)) logon.push_back(std::move(e));
  for (StartEntry& e : EntriesOf(*this, RootKey::kCurrentUser, std::string(kWindowsKey) + "\\Run"))
    logon.push_back(std::move(e));
  for (const StartEntry& e : logon) {
    outcome.ranAtLogon.push_back(e.commandLine);
    RunEntry(*this, e, outcome);
  }
  return outcome;
}

}  // namespace sim

}  // namespace platform

// Restarting the simulated machine: what ExitWindowsEx needs, what ends with
// the session, what runs once and what runs at every logon, and the
// updater's own next start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/restart.h"
#include "platform/services.h"
#include "platform/shell.h"
#include "platform/system_info.h"
#include "platform/token.h"
#include "platform/ui.h"
#include "platform/sim/file_holds.h"
#include "platform/sim/machine.h"
#include "platform/sim/os_state.h"
#include "platform/sim/suite_programs.h"

namespace {

using namespace platform;
using sim::Machine;

// Paths of the two start lists; tests write them under either the local-machine or the
// current-user root, and a restart reads both roots.
constexpr const char* kRunOnce = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
constexpr const char* kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class SimRestartTest : public ::testing::Test {
 protected:
  // The simulated machine that every helper and assertion inspects; scope is declared after it, so
  // scope is constructed after the machine and destroyed before it.
  Machine machine;
  // While this lives, the free platform calls in the tests (ExitWindowsEx, ShellExecuteA,
  // CreateFileA and the rest) act on machine, as the assertions on its fields show.
  sim::ScopedMachine scope{machine};
  // Filled by the run callbacks that Program installs, in the order the machine starts them; a
  // start with no parameters ends in a bare "|".
  std::vector<std::string> started;  // "path|parameters" of each start

  // Registers a program at path whose only effect is to note its start, so a test can check which
  // commands a restart launched and how each was split into path and parameters.
  void Program(const std::string& path) {
    sim::SimProgram p;
    p.run = [this](Machine&, const sim::ProgramStart& s) {
      started.push_back(s.path + "|" + s.parameters);
    };
    sim::InstallProgram(machine, path, std::move(p));
  }
  void Value(sim::RootKey root, const std::string& key, const std::string& name,
             const std::string& command) {
    // Stores command as a string value with its terminating NUL appended, creating the key first
    // if it is missing.
    machine.registry.CreateKey(root, key)->SetValue(name, sim::kRegSz, command + '\0');
  }
  // Looks only under the local-machine root; returns false both when the key is missing and when
  // the value is.
  bool HasValue(const std::string& key, const std::string& name) {
    const sim::RegKey* k = machine.registry.FindKey(sim::RootKey::kLocalMachine, key);
    return k && k->FindValue(name);
  }
  // Turns the shutdown privilege on or off in the current process token by the usual open,
  // look-up, adjust sequence. The result is AdjustTokenPrivileges' own, which can be true even
  // when the privilege was not assigned, so callers that care also read GetLastError.
  bool SetShutdownPrivilege(bool enable) {
    TokenHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), kTokenAdjustPrivileges | kTokenQuery, &token))
      return false;
    Luid luid;
    LookupPrivilegeValueA(nullptr, kSeShutdownName, &luid);
    TokenPrivileges tp;
    tp.privilegeCount = 1;
    // A single entry whose attributes are either enabled or zero; zero turns the privilege off.
    tp.privileges[0] = {luid, enable ? kSePrivilegeEnabled : 0};
    return AdjustTokenPrivileges(token, false, &tp, 0, nullptr, nullptr);
  }
};

TEST_F(SimRestartTest, RunOnceValuesRunOnceAndGoWhileRunValuesStay) {
  Program("C:\\Tools\\a.exe");
  Program("C:\\Tools\\b.exe");
  Program("C:\\Program Files\\Nv\\c.exe");
  Value(sim::RootKey::kLocalMachine, kRunOnce, "First", "C:\\Tools\\a.exe -x");
  Value(sim::RootKey::kLocalMachine, kRunOnce, "!Later", "\"C:\\Tools\\b.exe\"");
  Value(sim::RootKey::kLocalMachine, kRun, "Resident", "C:\\Program Files\\Nv\\c.exe /tray");
  Value(sim::RootKey::kCurrentUser, kRun, "Mine", "C:\\Tools\\a.exe user");

  const sim::RestartOutcome first = machine.Restart();
  // Order: local-machine RunOnce values in the order written, then local-machine Run, then
  // current-user Run. The quoted path loses its quotes and gets empty parameters, and the unquoted
  // path containing a space still comes out whole, with "/tray" as its parameters.
  EXPECT_EQ(started, (std::vector<std::string>{"C:\\Tools\\a.exe|-x", "C:\\Tools\\b.exe|",
                                               "C:\\Program Files\\Nv\\c.exe|/tray",
                                               "C:\\Tools\\a.exe|user"}));
  EXPECT_EQ(first.ranOnce.size(), 2u);
  // The two logon starts are the local-machine and current-user Run values.
  EXPECT_EQ(first.ranAtLogon.size(), 2u);
  // No value here is the updater's own entry, so no next command line is reported.
  EXPECT_FALSE(first.updaterCommandLine);
  EXPECT_FALSE(HasValue(kRunOnce, "First"));
  EXPECT_FALSE(HasValue(kRunOnce, "!Later"));
  EXPECT_TRUE(HasValue(kRun, "Resident"));

  started.clear();
  // The first restart deleted both RunOnce values, so this one starts only the two Run commands.
  const sim::RestartOutcome second = machine.Restart();
  EXPECT_TRUE(second.ranOnce.empty());
  EXPECT_EQ(started.size(), 2u) << "only the Run values, again";
}

TEST_F(SimRestartTest, RunOnceValueIsGoneBeforeItsProgramRuns) {
  // Starts true so the check fails if the program never runs; only a run that finds the value
  // already deleted sets it false.
  bool valueSeenByProgram = true;
  sim::SimProgram p;
  p.run = [&](Machine& m, const sim::ProgramStart&) {
    // The pointer is used unchecked, so the RunOnce key itself must still exist while the program
    // runs; only its value is gone.
    valueSeenByProgram = m.registry.FindKey(sim::RootKey::kLocalMachine, kRunOnce)->FindValue("X");
  };
  sim::InstallProgram(machine, "C:\\x.exe", std::move(p));
  Value(sim::RootKey::kLocalMachine, kRunOnce, "X", "C:\\x.exe");
  machine.Restart();
  EXPECT_FALSE(valueSeenByProgram);
}

TEST_F(SimRestartTest, UpdatersOwnEntryGivesItsNextCommandLine) {
  machine.files.PutFile(machine.programPath, {'M', 'Z'}, machine.clock.NowFileTime());
  Value(sim::RootKey::kLocalMachine, kRun, "qlxupdater", "\"C:\\VariridaUpdate.exe\" /r");
  const sim::RestartOutcome outcome = machine.Restart();
  // The updater's Run value is handed back as the command line of its next start, quotes and
  // switch included, and also copied into machine.commandLine.
  ASSERT_TRUE(outcome.updaterCommandLine);
  EXPECT_EQ(*outcome.updaterCommandLine, "\"C:\\VariridaUpdate.exe\" /r");
  EXPECT_EQ(machine.commandLine, "\"C:\\VariridaUpdate.exe\" /r");
  // Scanning the whole transcript shows the restart recorded no program start at all.
  for (const auto& e : machine.transcript)
    EXPECT_NE(e.kind, sim::event::kStart) << "the updater is not run by the machine";
}

TEST_F(SimRestartTest, MissingProgramOfARunOnceValueIsToldAndTheValueStillGoes) {
  Value(sim::RootKey::kLocalMachine, kRunOnce, "QLXDrvInst",
        "C:\\Program Files\\Nv\\Varirida\\virtualPRiSM\\MountPrep.exe");
  machine.Restart();
  EXPECT_FALSE(HasValue(kRunOnce, "QLXDrvInst"));
  bool told = false;
  for (const auto& e : machine.transcript)
    if (e.kind == sim::event::kStart) told = e.Get("result") == "2";
  EXPECT_TRUE(told);
}

TEST_F(SimRestartTest, VirtualDriveInstallerRunsOnceFromItsRunOnceValueOnA64BitMachine) {
  sim::MakeSixtyFourBit(machine);
  const std::string installer = "C:\\Program Files\\Nv\\Varirida\\virtualPRiSM\\MountPrep.exe";
  sim::InstallDriveInstaller(machine, installer);
  // A 32-bit program's value lands in the 32-bit view of the key.
  Value(sim::RootKey::kLocalMachine,
        "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "QLXDrvInst",
        installer);
  // The first restart runs the installer and deletes the 32-bit-view value; the second finds
  // nothing, so the start count stays at one.
  machine.Restart();
  machine.Restart();
  EXPECT_EQ(machine.programs.Find(sim::FileSystem::KeyOf(installer))->starts, 1);
}

TEST_F(SimRestartTest, OtherProgramsEndWithTheSession) {
  // Before the restart the session holds a running setup program, a foreign window, an externally
  // held file and an accepted reboot request with the privilege enabled; afterwards each must be
  // gone while the installed service comes back.
  const std::string common = "C:\\Program Files\\Common Files\\Nv\\";
  machine.files.PutFile(common + "tnsvcgen.exe", {'M', 'Z'}, machine.clock.NowFileTime());
  sim::InstallService(machine, {"tnsvcg", "", common + "tnsvcgen.exe", true, 0});
  sim::InstallServiceSetupProgram(machine, common + "GenSvcSetup.exe");
  // ShellExecuteA reports success with any value above 32.
  ASSERT_GT(ShellExecuteA(nullptr, "open", (common + "GenSvcSetup.exe").c_str(), "-D", nullptr, 1), 32);
  machine.windows.OpenForeign(machine, {"NvLantern", "", "", std::nullopt});
  machine.files.PutFile("C:\\busy.dat", {1}, machine.clock.NowFileTime());
  // A hold that shares nothing, so a write open fails for as long as it lasts.
  ASSERT_NE(sim::HoldFile(machine, "C:\\busy.dat", kGenericRead, 0), 0u);
  ASSERT_TRUE(SetShutdownPrivilege(true));
  ASSERT_TRUE(ExitWindowsEx(ewx::kReboot, 0));
  const std::uint64_t before = machine.clock.NowMs();

  machine.Restart();
  // The restart costs exactly restartMs of simulated time, measured from just before the call.
  EXPECT_EQ(machine.clock.NowMs(), before + machine.restartMs);
  EXPECT_TRUE(machine.timedEvents.Pending().empty()) << "the setup program ended before its removal";
  // Lets ten simulated seconds pass, so any event the restart left scheduled would have fired
  // before the checks below.
  Sleep(10000);
  EXPECT_NE(machine.services.Find("tnsvcg"), nullptr);
  EXPECT_EQ(FindWindowA("NvLantern", nullptr), nullptr);
  // An unshared write open succeeds only because the hold ended with the session.
  EXPECT_TRUE(CreateFileA("C:\\busy.dat", kGenericWrite, 0, kOpenExisting, kAttrNormal).IsValid());
  EXPECT_FALSE(CreateFileA((common + "tnsvcgen.exe").c_str(), kGenericWrite, 0, kOpenExisting,
                           kAttrNormal)
                   .IsValid())
      << "the service runs again and holds its program";
  EXPECT_FALSE(machine.token.IsEnabled(kSeShutdownName)) << "a fresh token";
  // The request that ExitWindowsEx stored is cleared once the restart has happened.
  EXPECT_FALSE(machine.restartRequest);
}

TEST_F(SimRestartTest, RestartNeedsTheShutdownPrivilegeEnabled) {
  // No privilege has been enabled yet, so the reboot is refused, recorded as refused, and no
  // request is stored.
  EXPECT_FALSE(ExitWindowsEx(ewx::kReboot, 0));
  EXPECT_EQ(GetLastError(), err::kPrivilegeNotHeld);
  EXPECT_FALSE(machine.restartRequest);
  EXPECT_EQ(machine.transcript.back().Get("result"), "refused");
  EXPECT_TRUE(ExitWindowsEx(ewx::kLogoff, 0)) << "logging off needs no privilege";

  ASSERT_TRUE(SetShutdownPrivilege(true));
  EXPECT_EQ(GetLastError(), err::kSuccess);
  // The reason 0x12 is passed through and stored unchanged beside the flags; the transcript
  // records the flags as the text "2".
  EXPECT_TRUE(ExitWindowsEx(ewx::kReboot, 0x12));
  ASSERT_TRUE(machine.restartRequest);
  EXPECT_EQ(machine.restartRequest->flags, ewx::kReboot);
  EXPECT_EQ(machine.restartRequest->reason, 0x12u);
  const sim::Event& e = machine.transcript.back();
  EXPECT_EQ(e.kind, sim::event::kRestart);
  EXPECT_EQ(e.Get("flags"), "2");
  EXPECT_EQ(e.Get("result"), "accepted");
  bool enabledRecorded = false;
  // Keeps the last privilege event for the shutdown privilege, so this checks that its final
  // recorded state is enabled.
  for (const auto& ev : machine.transcript)
    if (ev.kind == sim::event::kPrivilege && ev.Get("privilege") == kSeShutdownName)
      enabledRecorded = ev.Get("enabled") == "1";
  EXPECT_TRUE(enabledRecorded);
}

TEST_F(SimRestartTest, UserWithoutTheShutdownPrivilegeCannotRestart) {
  // The privilege is taken out of the token itself rather than just disabled, so enabling it
  // cannot work.
  machine.token.Revoke(kSeShutdownName);
  EXPECT_TRUE(SetShutdownPrivilege(true)) << "the call itself succeeds";
  // Follows the Windows rule that AdjustTokenPrivileges returns success yet sets this error when a
  // privilege is not in the token.
  EXPECT_EQ(GetLastError(), err::kNotAllAssigned);
  EXPECT_FALSE(ExitWindowsEx(ewx::kReboot, 0));
  EXPECT_EQ(machine.transcript.back().Get("result"), "refused");
}

TEST_F(SimRestartTest, ManagerRefusesFullAccessToAUserWithoutAdministratorRights) {
  // With fullAccess off the manager answers as it would for a user without administrator rights.
  machine.services.fullAccess = false;
  ServiceHandle full = OpenSCManagerA(nullptr, nullptr, kScManagerAllAccess);
  EXPECT_FALSE(full.IsValid());
  EXPECT_EQ(GetLastError(), err::kAccessDenied);
  {
    ServiceHandle connect = OpenSCManagerA(nullptr, "ServicesActive", kScManagerConnect);
    EXPECT_TRUE(connect.IsValid());
    // The refused all-access open above holds no handle, so only this connection is counted.
    EXPECT_EQ(machine.services.OpenHandleCount(), 1u);
  }
  EXPECT_EQ(machine.services.OpenHandleCount(), 0u) << "closed when it goes out of scope";
}

}  // namespace

// Programs of the simulated machine: how ShellExecuteA finds and starts
// them, the system's registration program, and the suite's service setup
// program and virtual-drive installer.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/ui.h"
#include "platform/sim/machine.h"
#include "platform/sim/os_state.h"
#include "platform/sim/suite_programs.h"
#include "platform/sim/system_programs.h"

namespace {

namespace sim = platform::sim;
using platform::ShellExecuteA;
using sim::Machine;

// Each test gets a fresh Machine. scope is declared after machine, so it is built after the
// machine and torn down before it. While scope lives, the platform calls below act on this machine
// and record into its transcript.
class SimProgramsTest : public ::testing::Test {
 protected:
  Machine machine;
  sim::ScopedMachine scope{machine};

  // Installs a program at path that notes how it was started.
  void Noting(const std::string& path, std::vector<sim::ProgramStart>* starts) {
    sim::SimProgram p;
    p.kind = "test";
    // The lambda keeps only the pointer, so starts must outlive every start of this program; each
    // test's vector lives for the whole test.
    p.run = [starts](Machine&, const sim::ProgramStart& s) { starts->push_back(s); };
    sim::InstallProgram(machine, path, std::move(p));
  }
  // Asks for an exclusive write open of an existing file. The tests read false as the file being
  // held by a running program or service.
  bool Writable(const std::string& path) {
    return platform::CreateFileA(path.c_str(), platform::kGenericWrite, 0, platform::kOpenExisting,
                                 platform::kAttrNormal)
        .IsValid();
  }
  // Returns the newest event of the given kind. With none, the failure is recorded and a static
  // empty event is returned, so the caller can still call Get on it.
  const sim::Event& LastOf(const std::string& kind) {
    for (auto it = machine.transcript.rbegin(); it != machine.transcript.rend(); ++it)
      if (it->kind == kind) return *it;
    static const sim::Event none;
    ADD_FAILURE() << "no " << kind << " event";
    return none;
  }
  const sim::RegKey* Key(const std::string& path) {
    // Looks only under HKEY_LOCAL_MACHINE, where every registration in these tests is written.
    return machine.registry.FindKey(sim::RootKey::kLocalMachine, path);
  }
};

TEST_F(SimProgramsTest, StartRunsTheBehaviourAndIsRecorded) {
  std::vector<sim::ProgramStart> starts;
  Noting("C:\\Tools\\Prog.exe", &starts);
  // ShellExecuteA reports success with a value above 32. Path lookup ignores case: the lowercase
  // path reaches the program installed with mixed case.
  EXPECT_GT(ShellExecuteA(nullptr, "open", "c:\\tools\\PROG.EXE", "-x \"a b\"", "C:\\Tools",
                          platform::sw::kShow),
            32);
  ASSERT_EQ(starts.size(), 1u);
  // The start carries the installed spelling of the path, not the caller's.
  EXPECT_EQ(starts[0].path, "C:\\Tools\\Prog.exe");
  EXPECT_EQ(starts[0].parameters, "-x \"a b\"");
  EXPECT_EQ(starts[0].directory, "C:\\Tools");
  EXPECT_EQ(starts[0].showCommand, platform::sw::kShow);
  const sim::Event& e = LastOf(sim::event::kStart);
  EXPECT_EQ(e.Get("program"), "C:\\Tools\\Prog.exe");
  EXPECT_EQ(e.Get("parameters"), "-x \"a b\"");
  EXPECT_EQ(e.Get("verb"), "open");
  // kShow is recorded by its number, 5.
  EXPECT_EQ(e.Get("show"), "5");
  // A successful start is recorded with result 42, which also passes the above-32 check.
  EXPECT_EQ(e.Get("result"), "42");
}

TEST_F(SimProgramsTest, WhatCannotBeStartedAnswersItsCodeAndRunsNothing) {
  std::vector<sim::ProgramStart> starts;
  Noting("C:\\Tools\\Prog.exe", &starts);
  machine.files.PutFile("C:\\Tools\\Other.exe", {'M', 'Z'}, machine.clock.NowFileTime());
  machine.files.PutFile("C:\\Tools\\notes.txt", {'x'}, machine.clock.NowFileTime());
  // An existing file alone is not enough to start something. An MZ file that was not installed as
  // a program is a bad format, a non-program file has no association, and an empty name is not
  // found.
  const std::pair<const char*, std::intptr_t> cases[] = {
      {"C:\\Tools\\None.exe", platform::se::kFileNotFound},
      {"C:\\NoFolder\\Prog.exe", platform::se::kFileNotFound},
      {"C:\\Tools\\Other.exe", platform::se::kBadFormat},
      {"C:\\Tools\\notes.txt", platform::se::kNoAssociation},
      {"", platform::se::kFileNotFound},
  };
  for (const auto& [file, code] : cases) {
    EXPECT_EQ(ShellExecuteA(nullptr, "open", file, nullptr, nullptr, platform::sw::kShow), code)
        << file;
    // Failed starts are recorded too, with the code that was returned.
    EXPECT_EQ(LastOf(sim::event::kStart).Get("result"), std::to_string(code));
  }
  // The print verb on the installed program is refused as having no association, and the program
  // does not run.
  EXPECT_EQ(ShellExecuteA(nullptr, "print", "C:\\Tools\\Prog.exe", nullptr, nullptr, 1),
            platform::se::kNoAssociation);
  EXPECT_TRUE(starts.empty());
}

TEST_F(SimProgramsTest, BareNameIsSearchedProgramFolderFirstThenSystemFolder) {
  std::vector<sim::ProgramStart> inSystem, inProgramFolder;
  Noting(machine.systemDirectory + "\\tool.exe", &inSystem);
  // A bare name without an extension matches tool.exe whatever its case. With no copy beside the
  // program, the one in the system folder runs.
  EXPECT_GT(ShellExecuteA(nullptr, nullptr, "TOOL", nullptr, nullptr, 0), 32);
  ASSERT_EQ(inSystem.size(), 1u);
  EXPECT_EQ(inSystem[0].path, machine.systemDirectory + "\\tool.exe");
  Noting("C:\\tool.exe", &inProgramFolder);  // beside the program itself
  EXPECT_GT(ShellExecuteA(nullptr, nullptr, "tool.exe", nullptr, nullptr, 0), 32);
  // Once a copy sits beside the program, that copy wins and the system copy is not started again.
  EXPECT_EQ(inSystem.size(), 1u);
  EXPECT_EQ(inProgramFolder.size(), 1u);
}

TEST_F(SimProgramsTest, RunningProgramHoldsItsOwnFileUntilItEnds) {
  sim::SimProgram p;
  // runMs sets how long the program runs on the machine's clock. InstallProgram also puts the file
  // itself in place, since Writable finds it once the program ends.
  p.runMs = 800;
  sim::InstallProgram(machine, "C:\\Tools\\Slow.exe", std::move(p));
  ASSERT_GT(ShellExecuteA(nullptr, nullptr, "C:\\Tools\\Slow.exe", nullptr, nullptr, 0), 32);
  EXPECT_FALSE(Writable("C:\\Tools\\Slow.exe"));
  // platform::Sleep moves the machine's clock. At 799 ms the program still runs and holds its
  // file; one more millisecond ends it.
  platform::Sleep(799);
  EXPECT_FALSE(Writable("C:\\Tools\\Slow.exe"));
  platform::Sleep(1);
  EXPECT_TRUE(Writable("C:\\Tools\\Slow.exe"));
}

constexpr const char* kServerKey = "Software\\Classes\\CLSID\\{11111111-2222-3333-4444-555555555555}";

std::vector<sim::RegistrationValue> ServerRegistration(const std::string& path) {
  // Each value is REG_SZ data with its terminating zero appended. Appending '\0' to a std::string
  // keeps that byte in the data.
  return {{sim::RootKey::kLocalMachine, kServerKey, "", sim::kRegSz, std::string("Test server") + '\0'},
          {sim::RootKey::kLocalMachine, std::string(kServerKey) + "\\InprocServer32", "",
           sim::kRegSz, path + '\0'}};
}

TEST_F(SimProgramsTest, Regsvr32RegistersThenUnregistersTheLibrarysValues) {
  const std::string dll = "C:\\Program Files\\Nv\\srv.dll";
  sim::InstallSelfRegisteringLibrary(machine, dll, ServerRegistration(dll));
  // CLSID is created here, before the library writes beneath it.
  machine.registry.CreateKey(sim::RootKey::kLocalMachine, "Software\\Classes\\CLSID");
  const std::string regsvr32 = machine.systemDirectory + "\\Regsvr32.exe";

  // /s is the silent switch. The path is quoted because it holds a space.
  ASSERT_GT(ShellExecuteA(nullptr, nullptr, regsvr32.c_str(), ("/s \"" + dll + "\"").c_str(),
                          nullptr, platform::sw::kHide),
            32);
  ASSERT_NE(Key(std::string(kServerKey) + "\\InprocServer32"), nullptr);
  // The stored data is the path followed by its terminating zero, exactly as the registration list
  // gave it.
  EXPECT_EQ(Key(std::string(kServerKey) + "\\InprocServer32")->FindValue("")->data, dll + '\0');
  EXPECT_EQ(LastOf(sim::event::kLibrary).Get("call"), "DllRegisterServer");
  EXPECT_EQ(LastOf(sim::event::kLibrary).Get("result"), "ok");
  EXPECT_FALSE(Writable(regsvr32)) << "the program holds its own file while it runs";
  // By 300 ms later, regsvr32 has ended and let go of its file.
  platform::Sleep(300);
  EXPECT_TRUE(Writable(regsvr32));

  // /u unregisters the same library.
  ASSERT_GT(ShellExecuteA(nullptr, nullptr, regsvr32.c_str(), ("/s /u \"" + dll + "\"").c_str(),
                          nullptr, platform::sw::kHide),
            32);
  EXPECT_EQ(Key(kServerKey), nullptr) << "its keys go once they are empty";
  EXPECT_NE(Key("Software\\Classes\\CLSID"), nullptr) << "a key it did not name stays";
  EXPECT_EQ(LastOf(sim::event::kLibrary).Get("call"), "DllUnregisterServer");
}

TEST_F(SimProgramsTest, Regsvr32UnregisteringLeavesKeysThatHoldOtherValues) {
  const std::string dll = "C:\\srv.dll";
  sim::InstallSelfRegisteringLibrary(machine, dll, ServerRegistration(dll));
  auto* key = machine.registry.CreateKey(sim::RootKey::kLocalMachine, kServerKey);
  key->SetValue("Other", sim::kRegSz, std::string("x") + '\0');
  // The bare name is found in the system folder. The switches work as -U and -S in capitals,
  // placed before an unquoted path.
  ASSERT_GT(ShellExecuteA(nullptr, nullptr, "Regsvr32.exe", "-U -S C:\\srv.dll", nullptr, 0), 32);
  ASSERT_NE(Key(kServerKey), nullptr);
  // The value it named is deleted, but the key stays because Other still lives there. The emptied
  // subkey goes.
  EXPECT_EQ(Key(kServerKey)->FindValue(""), nullptr);
  EXPECT_NE(Key(kServerKey)->FindValue("Other"), nullptr);
  EXPECT_EQ(Key(std::string(kServerKey) + "\\InprocServer32"), nullptr);
}

TEST_F(SimProgramsTest, Regsvr32ReportsWhatItCouldNotRegister) {
  machine.files.PutFile("C:\\plain.dll", {'M', 'Z'}, machine.clock.NowFileTime());
  // Defined as a library with no entries, beside an MZ file at the same path, so it is a library
  // but lacks the registration entry point.
  machine.libraries.Define("C:\\noreg.dll", {});
  machine.files.PutFile("C:\\noreg.dll", {'M', 'Z'}, machine.clock.NowFileTime());
  sim::InstallSelfRegisteringLibrary(machine, "C:\\srv.dll", ServerRegistration("C:\\srv.dll"));
  // Denying writes under Software makes the one valid library fail to register.
  machine.registryPermissions.DenyWrite(sim::RootKey::kLocalMachine, "Software");
  ASSERT_GT(ShellExecuteA(nullptr, nullptr, "Regsvr32.exe",
                          "/s C:\\none.dll C:\\plain.dll C:\\noreg.dll C:\\srv.dll", nullptr, 0),
            32);
  std::vector<std::string> results;
  for (const auto& e : machine.transcript)
    if (e.kind == sim::event::kLibrary) results.push_back(e.Get("result"));
  // One library event per path, in command-line order: a missing file, an MZ file that is no
  // library, a library without the entry point, and a refused write.
  EXPECT_EQ(results, (std::vector<std::string>{"not found", "not a library", "no entry point", "failed"}));
  EXPECT_EQ(Key(kServerKey), nullptr) << "a refused registration writes nothing";
}

TEST_F(SimProgramsTest, SixtyFourBitMachineRunsTheWow64Regsvr32) {
  // On a 64-bit machine, starting regsvr32.exe from the system folder runs the SysWOW64 copy, and
  // the start event names that copy with its own spelling.
  sim::MakeSixtyFourBit(machine);
  const std::string dll = "C:\\srv.dll";
  sim::InstallSelfRegisteringLibrary(machine, dll, ServerRegistration(dll));
  EXPECT_GT(ShellExecuteA(nullptr, nullptr, (machine.systemDirectory + "\\regsvr32.exe").c_str(),
                          "/s C:\\srv.dll", nullptr, 0),
            32);
  EXPECT_EQ(LastOf(sim::event::kStart).Get("program"), "C:\\Windows\\SysWOW64\\Regsvr32.exe");
  EXPECT_EQ(LastOf(sim::event::kLibrary).Get("result"), "ok");
}

TEST_F(SimProgramsTest, ServiceSetupInstallsAndRemovesAfterItsDelays) {
  const std::string common = "C:\\Program Files\\Common Files\\Nv\\";
  // The service's program is put in place first; the setup then installs a service whose
  // binaryPath points at it.
  machine.files.PutFile(common + "tnsvcgen.exe", {'M', 'Z'}, machine.clock.NowFileTime());
  sim::ServiceSetupScript script;
  script.installDelayMs = 1000;
  script.removeDelayMs = 3000;
  sim::InstallServiceSetupProgram(machine, common + "GenSvcSetup.exe", script);
  const std::string setup = common + "GenSvcSetup.exe";

  ASSERT_GT(ShellExecuteA(nullptr, "open", setup.c_str(), nullptr, nullptr, platform::sw::kShow), 32);
  // Install waits installDelayMs from the start: there is nothing at 999 ms, and the service
  // exists at 1000.
  platform::Sleep(999);
  EXPECT_EQ(machine.services.Find("tnsvcg"), nullptr);
  platform::Sleep(1);
  // Service lookup ignores case.
  ASSERT_NE(machine.services.Find("TNSVCG"), nullptr);
  EXPECT_EQ(machine.services.Find("tnsvcg")->binaryPath, common + "tnsvcgen.exe");
  EXPECT_FALSE(Writable(common + "tnsvcgen.exe")) << "the running service holds its program";

  ASSERT_GT(ShellExecuteA(nullptr, "open", setup.c_str(), "-D", nullptr, platform::sw::kShow), 32);
  // -D removes the service removeDelayMs after this second start, that is, 3000 ms after it.
  platform::Sleep(2999);
  EXPECT_NE(machine.services.Find("tnsvcg"), nullptr);
  platform::Sleep(1);
  EXPECT_EQ(machine.services.Find("tnsvcg"), nullptr);
  EXPECT_TRUE(Writable(common + "tnsvcgen.exe"));
  const sim::Event& removed = LastOf(sim::event::kService);
  EXPECT_EQ(removed.Get("action"), "removed");
  EXPECT_EQ(removed.timeMs, 1000u + 3000u);  // from the start with -D
}

TEST_F(SimProgramsTest, ServiceThatWillNotStopStaysAfterRemoval) {
  sim::ServiceSetupScript script;
  // With removes false, the setup leaves the service in place when run with -D.
  script.removes = false;
  sim::InstallServiceSetupProgram(machine, "C:\\GenSvcSetup.exe", script);
  sim::InstallService(machine, {"tnsvcg", "", "", true, 0});
  ASSERT_GT(ShellExecuteA(nullptr, "open", "C:\\GenSvcSetup.exe", "-D", nullptr, 1), 32);
  // A full minute of machine time later, the service is still there.
  platform::Sleep(60000);
  EXPECT_NE(machine.services.Find("tnsvcg"), nullptr);
}

TEST_F(SimProgramsTest, DriveInstallerRunsAndHoldsItsFileWhileItRuns) {
  const std::string path = "C:\\Program Files\\Nv\\Varirida\\virtualPRiSM\\MountPrep.exe";
  sim::InstallDriveInstaller(machine, path);
  ASSERT_GT(ShellExecuteA(nullptr, "open", path.c_str(), nullptr, nullptr, 1), 32);
  // The program table is keyed by FileSystem::KeyOf of the path, and starts counts each run.
  EXPECT_EQ(machine.programs.Find(sim::FileSystem::KeyOf(path))->starts, 1);
  EXPECT_FALSE(Writable(path));
  // Within 2000 ms the installer has ended and released its file.
  platform::Sleep(2000);
  EXPECT_TRUE(Writable(path));
}

TEST_F(SimProgramsTest, LanternWindowClosesItsTimeAfterWmClose) {
  // 1200 is the time from WM_CLOSE to the window closing. Because the messages are sent at time 0,
  // the closed event below is stamped 1200.
  sim::InstallLanternProgram(machine, "C:\\Nv\\Lantern.exe", {"Lantern", 1200});
  ASSERT_GT(ShellExecuteA(nullptr, "open", "C:\\Nv\\Lantern.exe", nullptr, nullptr, 1), 32);
  platform::WindowHandle w = platform::FindWindowA("NvLantern", nullptr);
  ASSERT_NE(w, nullptr);
  platform::SendMessageA(w, platform::wm::kClose, 0, 0);
  platform::SendMessageA(w, platform::wm::kClose, 0, 0);  // asked twice: still one close
  // The updater's wait: 500 ms steps; gone after the third.
  int waits = 0;
  // Polls at 0, 500 and 1000 ms still find the window. After the third sleep the clock reads 1500,
  // past the close at 1200, so the loop ends with waits at 3. The cap of 10 stops a window that
  // never closes from looping forever.
  while (platform::FindWindowA("NvLantern", nullptr) && waits < 10) {
    platform::Sleep(500);
    ++waits;
  }
  EXPECT_EQ(waits, 3);
  int closed = 0;
  for (const auto& e : machine.transcript)
    if (e.kind == sim::event::kWindow && e.Get("action") == "closed") {
      ++closed;
      // There is only one closed event, stamped 1200: the second WM_CLOSE neither repeated nor
      // delayed the close.
      EXPECT_EQ(e.timeMs, 1200u);
    }
  EXPECT_EQ(closed, 1);
}

TEST_F(SimProgramsTest, CommandLinesSplitAsCreateProcessDoes) {
  // app.exe exists, so an unquoted path with spaces can be split just after it.
  machine.files.PutFile("C:\\Program Files\\Nv\\app.exe", {'M', 'Z'}, machine.clock.NowFileTime());
  const struct {
    const char* line;
    const char* program;
    const char* parameters;
  } cases[] = {
      {"\"C:\\Program Files\\Nv\\app.exe\" /r", "C:\\Program Files\\Nv\\app.exe", "/r"},
      {"C:\\Program Files\\Nv\\app.exe /r", "C:\\Program Files\\Nv\\app.exe", "/r"},
      {"C:\\Program Files\\Nv\\app /r", "C:\\Program Files\\Nv\\app", "/r"},
      {"  C:\\none.exe  -a b", "C:\\none.exe", "-a b"},
      {"\"C:\\unterminated", "C:\\unterminated", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    // A quoted path ends at its closing quote. An unquoted one splits where an existing program is
    // found: here after app, since app.exe exists, keeping the spelling without .exe. With no such
    // match, as for none.exe, the split falls at the first blank. Blanks before the program and
    // before the parameters go. An unclosed quote takes the rest of the line, and an empty line
    // gives two empty strings.
    const auto [program, parameters] = sim::SplitCommandLine(machine, c.line);
    EXPECT_EQ(program, c.program) << c.line;
    EXPECT_EQ(parameters, c.parameters) << c.line;
  }
}

}  // namespace

// The suite's resident window and service on the simulated machine, on its
// virtual clock: how long the updater waits for each, what it starts, and
// what it asks the user when the service will not go.
#include "system/resident_programs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "install/companion_library.h"
#include "platform/sim/os_state.h"
#include "platform/sim/services.h"
#include "platform/sim/suite_libraries.h"
#include "platform/sim/suite_programs.h"
#include "platform/ui.h"
#include "tests/support/sim_fixture.h"

namespace {

namespace sim = platform::sim;

// Common folder the control library reports. The setup program and the service binary live in it.
constexpr const char* kCommon = "C:\\Program Files\\Common Files\\Nv\\QLXCommon\\";
constexpr const char* kSetup = "C:\\Program Files\\Common Files\\Nv\\QLXCommon\\GenSvcSetup.exe";
constexpr const char* kServiceBinary = "C:\\Program Files\\Common Files\\Nv\\QLXCommon\\tnsvcgen.exe";

class ResidentPrograms : public testsupport::SimMachineTest {
 protected:
  // Makes the suite's common folder known to the process, as an engine's
  // construction does through the suite's control library.
  void KnowCommonFolder(const char* folder) {
    // Installs the control library, sets or clears its common path (null leaves it unset), and
    // resolves the suite folders. The transcript is cleared afterwards so only the tested call's
    // events remain.
    const std::string install = "C:\\Program Files\\Nv\\Varirida\\";
    sim::InstallControlLibrary(machine, install + install::kControlLibraryName);
    machine.suite.control.commonPath.reset();
    if (folder) machine.suite.control.commonPath = folder;
    install::CompanionLibrary library;
    install::ResolveSuiteFolders(library, [&](install::PathText* out) { return out->Assign(install); });
    machine.transcript.clear();
  }
  void InstallSuiteService() {
    // The service binary is a two-byte stub. Only its presence and the service entry pointing at
    // it matter here.
    machine.files.PutFile(kServiceBinary, {'M', 'Z'}, machine.clock.NowFileTime());
    sim::SimService service;
    service.name = "tnsvcg";
    service.binaryPath = kServiceBinary;
    ASSERT_TRUE(sim::InstallService(machine, service));
    machine.transcript.clear();
  }
  std::vector<std::uint64_t> Waits() const {
    // The ms parameter of each wait event, in transcript order.
    std::vector<std::uint64_t> waits;
    for (const auto& e : machine.transcript)
      if (e.kind == sim::event::kWait) waits.push_back(std::stoull(e.Get("ms")));
    return waits;
  }
  std::vector<std::string> Starts() const {
    // Each entry is "program|parameters", so a start with no parameters shows as a trailing bar.
    std::vector<std::string> starts;
    for (const auto& e : machine.transcript)
      if (e.kind == sim::event::kStart) starts.push_back(e.Get("program") + "|" + e.Get("parameters"));
    return starts;
  }
  // A window of another program whose title serves as message 106's caption.
  platform::WindowHandle TitleWindow(const std::string& title) {
    sim::ForeignWindow w;
    w.className = "VariridaTestOwner";
    w.title = title;
    return machine.windows.OpenForeign(machine, w);
  }
  static std::vector<std::uint64_t> Repeat(std::uint64_t ms, int times) {
    // Builds the expected wait list, for example Repeat(1000, 62) gives sixty-two 1000 ms waits.
    return std::vector<std::uint64_t>(static_cast<std::size_t>(times), ms);
  }
  static std::vector<std::uint64_t> Join(std::vector<std::uint64_t> a,
                                         const std::vector<std::uint64_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
};

TEST_F(ResidentPrograms, LanternWindowIsWaitedForInHalfSecondsUpToTenTimes) {
  struct Case {
    const char* name;
    bool window;
    std::optional<std::uint64_t> closeAfterMs;
    int result;
    int waits;
  };
  // The window is checked after each 500 ms wait, at most ten times. 1200 ms is still open at 500
  // and 1000, closed at 1500: three waits. At exactly 1500 it is closed at that check. 5100 is
  // still open at the tenth check (5000), giving -1.
  const Case cases[] = {
      {"no window: at once", false, std::nullopt, 1, 0},
      {"closes at once", true, 0, 0, 1},
      {"closes after 1.2 s: third wait", true, 1200, 0, 3},
      {"closes after exactly 1.5 s: third wait", true, 1500, 0, 3},
      {"closes after 4.9 s: tenth wait", true, 4900, 0, 10},
      {"closes after 5.1 s: too late", true, 5100, -1, 10},
      {"never closes", true, std::nullopt, -1, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine.transcript.clear();
    platform::WindowHandle window = nullptr;
    if (c.window) {
      sim::ForeignWindow lantern;
      lantern.className = "NvLantern";
      lantern.closeAfterMs = c.closeAfterMs;
      window = machine.windows.OpenForeign(machine, lantern);
    }
    EXPECT_EQ(sys::CloseLanternWindow(), c.result);
    EXPECT_EQ(Waits(), Repeat(500, c.waits));
    int closeRequests = 0;
    for (const auto& e : machine.transcript)
      // "close requested" or, for a window that never closes, "close ignored".
      if (e.kind == sim::event::kWindow && e.Get("action").rfind("close ", 0) == 0) ++closeRequests;
    // The close is requested exactly once, however many waits follow.
    EXPECT_EQ(closeRequests, c.window ? 1 : 0) << "asked once, never again";
    // Destroys a window that never closed so the next case starts with no lantern window.
    if (window && machine.windows.Get(window)) machine.windows.Destroy(machine, window);
  }
}

TEST_F(ResidentPrograms, RemovalWaitsForTheServiceToGo) {
  KnowCommonFolder(kCommon);
  InstallSuiteService();
  sim::ServiceSetupScript script;
  // The scripted setup program removes the service 3000 ms after it starts.
  script.removeDelayMs = 3000;
  sim::InstallServiceSetupProgram(machine, kSetup, script);
  machine.transcript.clear();

  EXPECT_TRUE(sys::RunServiceSetup(false, nullptr));
  EXPECT_EQ(Starts(), std::vector<std::string>{std::string(kSetup) + "|-D"});
  // Started at 0: the pause, then seconds until the service went at 3 s.
  EXPECT_EQ(Waits(), (std::vector<std::uint64_t>{500, 1000, 1000, 1000}));
  EXPECT_FALSE(machine.services.Find("tnsvcg"));
  EXPECT_TRUE(machine.windows.messageBoxes.empty());
  EXPECT_EQ(machine.services.OpenHandleCount(), 0u);
}

TEST_F(ResidentPrograms, ServiceThatStaysBringsMessage106WithRetryAndCancel) {
  KnowCommonFolder(kCommon);
  InstallSuiteService();
  sim::ServiceSetupScript script;
  script.removes = false;
  sim::InstallServiceSetupProgram(machine, kSetup, script);
  // The answers for message 106 are used in order: Retry on the first box, Cancel on the second.
  machine.windows.answersById[106] = {platform::kIdRetry, platform::kIdCancel};
  platform::WindowHandle dialog = TitleWindow("Nv's Varirida 10.32 \x83\x41\x83\x62\x83\x76");
  machine.transcript.clear();

  // The call reports true even though the service stayed, because its result is that of the first
  // start.
  EXPECT_TRUE(sys::RunServiceSetup(false, dialog)) << "the first start's result";
  const std::string removal = std::string(kSetup) + "|-D";
  EXPECT_EQ(Starts(), (std::vector<std::string>{removal, removal})) << "Retry repeats the start";
  // Each attempt is a 500 ms pause then sixty-two 1000 ms waits, 62.5 s in all, before the
  // question is asked.
  const auto attempt = Join({500}, Repeat(1000, 62));
  EXPECT_EQ(Waits(), Join(attempt, attempt));
  ASSERT_EQ(machine.windows.messageBoxes.size(), 2u);
  for (const auto& box : machine.windows.messageBoxes) {
    EXPECT_EQ(box.stringId, 106u);
    EXPECT_EQ(box.style, platform::mb::kRetryCancel | platform::mb::kIconInformation);
    // The dialog handle passed in only lends its title as the caption. The box has no owner.
    EXPECT_FALSE(box.hasOwner);
    EXPECT_EQ(box.caption, "Nv's Varirida 10.32 \x83\x41\x83\x62\x83\x76");
  }
  EXPECT_EQ(machine.windows.messageBoxes[0].answer, platform::kIdRetry);
  EXPECT_EQ(machine.windows.messageBoxes[1].answer, platform::kIdCancel);
  EXPECT_TRUE(machine.services.Find("tnsvcg"));
  EXPECT_EQ(machine.services.OpenHandleCount(), 0u);
}

TEST_F(ResidentPrograms, MissingSetupProgramStillWaitsForTheService) {
  KnowCommonFolder(kCommon);
  InstallSuiteService();
  machine.windows.answersById[106] = {platform::kIdCancel};

  // Without the setup program there is no start and no 500 ms pause, but the service is still
  // waited for and message 106 still appears.
  EXPECT_FALSE(sys::RunServiceSetup(false, nullptr));
  EXPECT_TRUE(Starts().empty());
  EXPECT_EQ(Waits(), Repeat(1000, 62));
  ASSERT_EQ(machine.windows.messageBoxes.size(), 1u);
  EXPECT_EQ(machine.windows.messageBoxes[0].stringId, 106u);
  EXPECT_EQ(machine.windows.messageBoxes[0].caption, "") << "no window lends its title";
}

TEST_F(ResidentPrograms, InstallationStartsTheProgramWithoutArgumentAndDoesNotWait) {
  KnowCommonFolder(kCommon);
  sim::InstallServiceSetupProgram(machine, kSetup);
  machine.transcript.clear();

  EXPECT_TRUE(sys::RunServiceSetup(true, nullptr));
  // Installation passes no parameters, pauses 500 ms once, and returns without waiting for the
  // service.
  EXPECT_EQ(Starts(), std::vector<std::string>{std::string(kSetup) + "|"});
  EXPECT_EQ(Waits(), std::vector<std::uint64_t>{500});
  EXPECT_FALSE(machine.services.Find("tnsvcg")) << "its installation comes later and is not awaited";
  EXPECT_EQ(machine.services.OpenHandleCount(), 0u);
  // Advancing the virtual clock by 1000 ms lets the scripted setup program finish registering the
  // service.
  machine.PassTime(1000);
  EXPECT_TRUE(machine.services.Find("tnsvcg"));
}

TEST_F(ResidentPrograms, NothingHappensWithoutNtOrWithoutCommonFolder) {
  struct Case {
    const char* name;
    const char* os;
    const char* common;  // null: the library gives none
  };
  const Case cases[] = {
      {"Windows 98", "win98", kCommon},
      {"Windows Me", "winme", kCommon},
      {"no common folder", "winxp", nullptr},
      {"empty common folder", "winxp", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the resolved suite folders so each case resolves them again from its own common path.
    install::ResetSuiteFolders();
    sim::SetOs(machine, *sim::OsStateNamed(c.os));
    KnowCommonFolder(c.common);
    // A fresh service table per case, so InstallSuiteService does not meet an existing entry.
    machine.services = sim::ServiceTable();
    InstallSuiteService();
    sim::InstallServiceSetupProgram(machine, kSetup);
    machine.transcript.clear();
    EXPECT_FALSE(sys::RunServiceSetup(false, nullptr));
    EXPECT_FALSE(sys::RunServiceSetup(true, nullptr));
    // The message streams the first event's kind only when the expectation fails, that is, when
    // the transcript is not empty.
    EXPECT_TRUE(machine.transcript.empty()) << machine.transcript.front().kind;
    EXPECT_TRUE(machine.windows.messageBoxes.empty());
  }
}

TEST_F(ResidentPrograms, ServiceExistsOnlyWithFullAccessToTheManager) {
  InstallSuiteService();
  // The lookup ignores case.
  EXPECT_TRUE(sys::ServiceExists("tnsvcg"));
  EXPECT_TRUE(sys::ServiceExists("TNSVCG"));
  EXPECT_FALSE(sys::ServiceExists("tnsvcg2"));
  machine.services.fullAccess = false;
  // With anything less than full access to the service manager, an existing service is reported
  // absent, and no handle is left open.
  EXPECT_FALSE(sys::ServiceExists("tnsvcg")) << "no administrator rights: not waited for";
  EXPECT_EQ(machine.services.OpenHandleCount(), 0u);
}

}  // namespace

// The conformance suite on the real Windows API (run under Wine).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win32/windows_support.h"
#include "tests/conformance/support.h"

namespace conformance {

namespace {
// The child process inherits this variable and, in main, answers its run mode instead of running
// the tests.
constexpr const char* kProbeVariable = "UPD_CONFORMANCE_PROBE";
}

const char* BackendName() { return "win32"; }

void BackendSetUp() {}
void BackendTearDown() {}

// Passing self as the application name starts this same executable with exactly commandLine as its
// command line, with no program name put in front.
app::RunMode RunModeOfProcess(const std::string& commandLine) {
  char self[MAX_PATH] = {};
  ::GetModuleFileNameA(nullptr, self, MAX_PATH);
  ::SetEnvironmentVariableA(kProbeVariable, "run-mode");
  std::string line = commandLine;  // CreateProcessA may write into it
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const BOOL started = ::CreateProcessA(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                        nullptr, &si, &pi);
  ::SetEnvironmentVariableA(kProbeVariable, nullptr);
  if (!started) {
    ADD_FAILURE() << "CreateProcessA failed with " << ::GetLastError();
    return app::RunMode::Normal;
  }
  ::WaitForSingleObject(pi.hProcess, INFINITE);
  // If GetExitCodeProcess fails, the 99 stays and the expectation below reports it.
  DWORD code = 99;
  ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  EXPECT_TRUE(code == 0 || code == 1) << "probe exit code " << code;
  // The child exits with 1 for Resume and 0 for Normal; 98 means it saw an unknown probe value.
  return code == 1 ? app::RunMode::Resume : app::RunMode::Normal;
}

}  // namespace conformance

int main(int argc, char** argv) {
  // A probe start: report what this process sees and end.
  if (const char* probe = std::getenv("UPD_CONFORMANCE_PROBE")) {
    // The probe is checked before InitGoogleTest, so a probe child never runs any test.
    if (std::string(probe) == "run-mode") return app::GetRunMode() == app::RunMode::Resume ? 1 : 0;
    return 98;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

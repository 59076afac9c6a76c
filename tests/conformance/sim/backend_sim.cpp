// The conformance suite on the simulated machine: a fresh machine for every
// test, whose program module is the built VariridaUpdate.exe.
#include <cstdlib>
#include <memory>

#include "platform/sim/machine.h"
#include "tests/conformance/support.h"

namespace conformance {

namespace {

std::unique_ptr<platform::sim::Machine> g_machine;
std::unique_ptr<platform::sim::ScopedMachine> g_scope;

// The executable whose resources the simulated program carries.
std::string ImagePath() {
  const char* env = std::getenv("VARIRIDA_IMAGE");
  return env && *env ? env : UPD_DEFAULT_IMAGE;
}

const std::vector<std::uint8_t>& ImageBytes() {
  static const std::vector<std::uint8_t> bytes = ReadHostFile(ImagePath());
  return bytes;
}

}  // namespace

const char* BackendName() { return "sim"; }

void BackendSetUp() {
  g_scope.reset();
  g_machine = std::make_unique<platform::sim::Machine>();
  std::string error;
  ASSERT_TRUE(g_machine->program.Load(ImageBytes(), &error))
      << ImagePath() << ": " << error << " (build the win32 target first)";
  g_scope = std::make_unique<platform::sim::ScopedMachine>(*g_machine);
}

void BackendTearDown() {
  g_scope.reset();
  g_machine.reset();
}

app::RunMode RunModeOfProcess(const std::string& commandLine) {
  platform::sim::Machine process;
  platform::sim::ScopedMachine scope(process);
  process.commandLine = commandLine;
  return app::GetRunMode();
}

}  // namespace conformance

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

/*
 * Supplies the built updater image and the fixture that gives each host test its own simulated
 * machine. SimMachineTest makes its machine current through scope_ when the test object is
 * constructed. SetUp then clears process-wide install state and loads the image into the machine's
 * program module, failing the test when the load fails.
 */
#include "tests/support/sim_fixture.h"

#include "install/companion_library.h"
#include "install/driver_file_state.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace testsupport {

std::string UpdaterImagePath() {
  const char* env = std::getenv("VARIRIDA_IMAGE");
  // A set, non-empty VARIRIDA_IMAGE wins; an empty value counts as unset.
  return env && *env ? env : UPD_DEFAULT_IMAGE;
}

const std::vector<std::uint8_t>& UpdaterImage() {
  // The file is read on the first call only; a missing file stays empty for the rest of the
  // process, and Load then fails in SetUp.
  static const std::vector<std::uint8_t> bytes = ReadHostFile(UpdaterImagePath());
  return bytes;
}

std::vector<std::uint8_t> ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
}

bool WriteHostFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Returns true when the stream opened and the write raised no error.
  return static_cast<bool>(out);
}

std::string PackageDir() { return UPD_PACKAGE_DIR; }

// The header declares machine before scope_, so machine already exists when scope_ receives it,
// and scope_ is destroyed first.
SimMachineTest::SimMachineTest() : scope_(machine) {}

void SimMachineTest::SetUp() {
  // Facts the updater keeps for the whole process would leak from one test's
  // machine into the next.
  install::ResetDriverFileState();
  install::ResetSuiteFolders();
  std::string error;
  // A fatal failure in SetUp means the test body never runs.
  ASSERT_TRUE(machine.program.Load(UpdaterImage(), &error))
      << UpdaterImagePath() << ": " << error << " (build the win32 target first)";
}

}  // namespace testsupport

// The suite fixtures and other programs' handles on the simulated machine.
#include <cstdlib>
#include <memory>

#include "platform/sim/machine.h"
#include "platform/sim/os_state.h"
#include "platform/sim/suite_libraries.h"
#include "platform/sim/suite_programs.h"
#include "platform/sim/system_programs.h"
#include "tests/conformance/support.h"

namespace conformance {

namespace sim = platform::sim;

// Installs a fixture on the current simulated machine. Control and self-registering kinds return
// at once, while each filter kind only adjusts the library state or export set and falls through
// to the single filter install below the switch.
bool InstallFixture(Fixture fixture, const std::string& path) {
  sim::Machine& m = sim::Current();
  sim::FilterLibraryState filter;
  auto exports = sim::FilterExports::All;
  switch (fixture) {
    case Fixture::Control:
      sim::InstallControlLibrary(m, path);
      return true;
    case Fixture::ControlWithoutMp3IsEnable:
      sim::InstallControlLibrary(m, path, sim::ControlExports::WithoutMp3IsEnable);
      return true;
    case Fixture::ControlWithoutInit:
      sim::InstallControlLibrary(m, path, sim::ControlExports::WithoutInit);
      return true;
    case Fixture::Filter2:
      filter.filterCount = 2;
      break;
    case Fixture::Filter3:
      filter.filterCount = 3;
      break;
    case Fixture::Filter4:
      filter.filterCount = 4;
      break;
    case Fixture::FilterWithoutGetNum:
      exports = sim::FilterExports::WithoutFiltersGetNum;
      break;
    case Fixture::FilterLoadFails:
      filter.loadSucceeds = false;
      break;
    case Fixture::SelfRegistering:
      sim::InstallSelfRegisteringLibrary(
          m, path, {{sim::RootKey::kLocalMachine, kSelfRegistrationKey, "Server", sim::kRegSz,
                     path + std::string(1, '\0')}});
      return true;
  }
  // A filter kind succeeds when the install yields a library.
  return sim::InstallFilterLibrary(m, path, filter, exports) != nullptr;
}

std::string ProgramFixturePath(ProgramFixture fixture) {
  sim::Machine& m = sim::Current();
  switch (fixture) {
    case ProgramFixture::Lantern: {
      const std::string path = "C:\\fixtures\\fx_lantern.exe";
      // A program fixture is installed once per machine: when its path is already a known program,
      // installing is skipped and only the path is returned.
      if (!m.programs.Find(sim::FileSystem::KeyOf(path))) {
        sim::SimProgram lantern;
        lantern.kind = "Lantern fixture";
        lantern.run = [](sim::Machine& machine, const sim::ProgramStart& start) {
          // The start parameters give the close delay in milliseconds, and a negative delay leaves
          // the window open. Empty parameters parse as 0, giving a delay of 0.
          const long delay = std::strtol(start.parameters.c_str(), nullptr, 10);
          sim::ForeignWindow window;
          window.className = "NvLantern";
          window.title = kLanternTitle;
          window.program = start.path;
          if (delay >= 0) window.closeAfterMs = static_cast<std::uint64_t>(delay);
          else window.closeAfterMs.reset();
          machine.windows.OpenForeign(machine, window);
        };
        sim::InstallProgram(m, path, std::move(lantern));
      }
      return path;
    }
    case ProgramFixture::ServiceSetup: {
      const std::string path = "C:\\fixtures\\fx_svcsetup.exe";
      if (!m.programs.Find(sim::FileSystem::KeyOf(path))) {
        // A two-byte file starting with MZ is put at the binary path named by the setup script, so
        // that file exists when the script installs the service.
        m.files.PutFile("C:\\fixtures\\fx_service.exe", {'M', 'Z'}, m.clock.NowFileTime());
        sim::ServiceSetupScript script;
        script.serviceName = kTestServiceName;
        script.serviceBinary = "C:\\fixtures\\fx_service.exe";
        sim::InstallServiceSetupProgram(m, path, script);
      }
      return path;
    }
  }
  // Reached only for a value outside the two enum cases.
  return "";
}

void EndFixtureWindow(void* window) {
  sim::Machine& m = sim::Current();
  m.windows.Destroy(m, window);
}

// The simulation allows restarting in every case, since each test gets a fresh machine.
bool RestartAllowed() { return true; }

void CompleteRestart() { sim::Current().Restart(); }

// A null argument clears the answer: the common path and folder 17 are always reset first, then
// set only when a value is given.
void SetControlAnswers(const char* commonPath, const char* folder17) {
  sim::ControlLibraryState& control = sim::Current().suite.control;
  control.commonPath.reset();
  if (commonPath) control.commonPath = commonPath;
  control.folders.erase(17);
  if (folder17) control.folders[17] = folder17;
}

// Collects what the fixtures saw. Across several filter libraries, the key and temp folder of the
// last library with a load call win, while free calls are summed over all counted libraries.
FixtureRecord ReadFixtureRecord() {
  const sim::SuiteLibraries& suite = sim::Current().suite;
  FixtureRecord record;
  record.attachDirectory = suite.control.attachDirectory;
  for (int i = 0; i < suite.filterLibraryCount; ++i) {
    const sim::FilterLibraryState& f = suite.filters[i];
    if (f.loadCalls > 0) {
      record.filterRegistryKey = f.loadRegistryKey;
      record.filterTempFolder = f.loadTempFolder;
    }
    record.filterFreeCalls += f.freeCalls;
  }
  return record;
}

void ClearFixtureRecord() {
  sim::SuiteLibraries& suite = sim::Current().suite;
  suite.control.attachDirectory.clear();
  // Every filter slot is cleared, not only the first filterLibraryCount that ReadFixtureRecord
  // reads.
  for (auto& f : suite.filters) {
    f.loadRegistryKey.clear();
    f.loadTempFolder.clear();
    f.loadCalls = f.getNumCalls = f.freeCalls = 0;
  }
}

OtherProgramHold::OtherProgramHold(const std::string& path, std::uint32_t access,
                                   std::uint32_t share) {
  sim::Machine& m = sim::Current();
  std::uintptr_t handle = 0;
  // The file is opened as held outside the program under test. A failed open leaves the handle at
  // 0, which the destructor skips.
  m.files.Open(path, access, share, platform::kOpenExisting, platform::kAttrNormal,
               m.clock.NowFileTime(), /*external=*/true, &handle);
  token_ = handle;
}

OtherProgramHold::~OtherProgramHold() {
  // Checks for a current machine first, because the hold can outlive the machine that was current
  // when it was made.
  if (token_ && sim::HasCurrent()) sim::Current().files.Close(token_);
}

struct MessageBoxAnswers::State {
  std::size_t firstBox = 0;  // the machine's boxes before this object
};

// A box beyond the list takes Cancel, as on win32.
constexpr int kSpareCancels = 16;

MessageBoxAnswers::MessageBoxAnswers(std::vector<int> answers) : state_(std::make_unique<State>()) {
  sim::WindowSystem& windows = sim::Current().windows;
  // Boxes already recorded are remembered so that Boxes() reports only those shown during this
  // object's life.
  state_->firstBox = windows.messageBoxes.size();
  windows.messageBoxAnswers.assign(answers.begin(), answers.end());
  // The given answers are queued, followed by 16 Cancels for boxes beyond the list.
  windows.messageBoxAnswers.insert(windows.messageBoxAnswers.end(), kSpareCancels, platform::kIdCancel);
}

MessageBoxAnswers::~MessageBoxAnswers() {
  // Clears the queued answers so that leftover ones cannot answer boxes shown after this object.
  if (sim::HasCurrent()) sim::Current().windows.messageBoxAnswers.clear();
}

std::vector<MessageBoxAnswers::Box> MessageBoxAnswers::Boxes() const {
  std::vector<Box> boxes;
  const auto& all = sim::Current().windows.messageBoxes;
  for (std::size_t i = state_->firstBox; i < all.size(); ++i)
    boxes.push_back({all[i].text, all[i].caption, all[i].answer});
  return boxes;
}

void PrepareSystemUnderTest() {
  sim::Machine& m = sim::Current();
  // UPD_WINE_VERSION selects the simulated system. A name with no matching system fails the setup.
  const char* version = std::getenv("UPD_WINE_VERSION");
  if (version && *version) {
    auto state = sim::OsStateNamed(version);
    ASSERT_TRUE(state) << "no simulated system for Wine version " << version;
    sim::SetOs(m, *state);
  }
  const char* arch = std::getenv("UPD_WINE_ARCH");
  // Only the exact value "win64" makes the machine 64-bit.
  if (arch && std::string(arch) == "win64") sim::MakeSixtyFourBit(m);
}

bool SystemFileExistsNatively(const std::string& relative, bool wow64Folder, bool* known) {
  sim::Machine& m = sim::Current();
  *known = true;
  sim::ScopedNativeView native(m.files);
  const std::string folder = wow64Folder ? sim::Wow64SystemFolder(m) : m.systemDirectory;
  const sim::FsNode* node = m.files.Find(folder + "\\" + relative);
  return node && !node->directory;
}

}  // namespace conformance

// The machine of a machine folder on the simulation: loaded into a fresh
// machine that stays current while the scope lives.
#include "platform/sim/machine_folder.h"
#include "tests/conformance/machine_folder_support.h"

namespace conformance {

struct MachineFolderScope::State {
  std::unique_ptr<platform::sim::Machine> machine;
  std::unique_ptr<platform::sim::ScopedMachine> current;
};

MachineFolderScope::MachineFolderScope(const std::string& hostFolder) : state_(std::make_unique<State>()) {
  state_->machine = platform::sim::LoadMachineFolder(hostFolder, &error_);
  if (state_->machine) state_->current = std::make_unique<platform::sim::ScopedMachine>(*state_->machine);
}

MachineFolderScope::~MachineFolderScope() = default;

}  // namespace conformance

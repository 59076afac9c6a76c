// engine_run_sim MACHINE UPDATER OUTPUT: the engine's passes on the simulated
// machine loaded from the machine folder MACHINE, with the updater UPDATER's
// package, then what they left, written to OUTPUT; the same as
// engine_run.exe does under Windows.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/sim/services.h"
#include "tests/e2e/engine_run.h"
#include "tools/upkit/simulate.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: engine_run_sim MACHINE UPDATER OUTPUT\n");
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  const std::vector<std::uint8_t> program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::unique_ptr<platform::sim::ScopedMachine> scope;
  std::string error;
  auto machine = upkit::LoadSimulatedMachine(argv[1], program, &scope, &error);
  if (!machine) {
    std::fprintf(stderr, "engine_run_sim: %s\n", error.c_str());
    return 2;
  }
  // The passes run after the update run has had the suite's service
  // removed, which lets go of its program file (a Wine prefix has no such
  // service to begin with).
  platform::sim::RemoveService(*machine, "tnsvcg");
  std::string text = e2e::RunEnginePasses();  // first: the description is of what it left
  text += e2e::DescribeTargets();
  std::ofstream out(argv[3], std::ios::binary);
  out << text;
  return out ? 0 : 2;
}

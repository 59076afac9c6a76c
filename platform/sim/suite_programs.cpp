#include "platform/sim/suite_programs.h"

#include "platform/sim/machine.h"
#include "platform/sim/system_programs.h"

namespace platform::sim {

namespace {

bool AsksForRemoval(const std::string& parameters) {
  for (const std::string& word : SplitParameters(parameters))
    if (word.size() == 2 && (word[0] == '-' || word[0] == '/') && (word[1] | 0x20) == 'd')
      return true;
  return false;
}

}  // namespace

SimProgram& InstallServiceSetupProgram(Machine& machine, const std::string& path,
                                       const ServiceSetupScript& script) {
  SimProgram program;
  program.kind = "GenSvcSetup";
  program.settings = {{"service", script.serviceName},
                      {"binary", script.serviceBinary},
                      {"installDelayMs", std::to_string(script.installDelayMs)},
                      {"removeDelayMs", std::to_string(script.removeDelayMs)},
                      {"removes", script.removes ? "1" : "0"}};
  program.runMs = script.runMs;
  program.run = [script](Machine& m, const ProgramStart& start) {
    const std::string name = script.serviceName;
    if (AsksForRemoval(start.parameters)) {
      if (!script.removes) return;
      m.Schedule(script.removeDelayMs, "remove service " + name,
                 [name](Machine& mm) { RemoveService(mm, name); });
      return;
    }
    std::string binary = script.serviceBinary;
    if (binary.empty()) binary = FileSystem::ParentOf(start.path) + "\\tnsvcgen.exe";
    m.Schedule(script.installDelayMs, "install service " + name, [name, binary](Machine& mm) {
      if (mm.services.Find(name)) return;
      SimService service;
      service.name = name;
      service.binaryPath = binary;
      InstallService(mm, std::move(service));
    });
  };
  return InstallProgram(machine, path, std::move(program));
}

SimProgram& InstallDriveInstaller(Machine& machine, const std::string& path,
                                  const DriveInstallerScript& script) {
  SimProgram program;
  program.kind = "MountPrep";
  program.runMs = script.runMs;
  return InstallProgram(machine, path, std::move(program));
}

SimProgram& InstallLanternProgram(Machine& machine, const std::string& path,
                                  const LanternScript& script) {
  SimProgram program;
  program.kind = "Lantern";
  program.settings = {{"title", script.title},
                      {"closeAfterMs", script.closeAfterMs ? std::to_string(*script.closeAfterMs)
                                                           : std::string("never")}};
  program.run = [script](Machine& m, const ProgramStart& start) {
    m.windows.OpenForeign(m, {"NvLantern", script.title, start.path, script.closeAfterMs});
  };
  return InstallProgram(machine, path, std::move(program));
}

}  // namespace platform::sim

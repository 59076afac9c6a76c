/*
 * Builds the SimProgram descriptions for the suite's own executables and installs them with
 * InstallProgram. Each program's settings map only describes its script as text; the behaviour
 * lives in the run lambda. The lambda captures a copy of the script, so later edits to the
 * caller's script do not reach an installed program. The service setup program does not act at
 * start: it schedules its installation or removal on the machine's timed events.
 */
#include "platform/sim/suite_programs.h"

#include "platform/sim/machine.h"
#include "platform/sim/system_programs.h"

namespace platform::sim {

namespace {

// Matches a word of exactly two characters, '-' or '/' followed by 'd' or 'D' (OR-ing 0x20
// lowercases the letter). So "-D" and "/d" match, but "-Dx" does not.
bool AsksForRemoval(const std::string& parameters) {
  for (const std::string& word : SplitParameters(parameters))
    if (word.size() == 2 && (word[0] == '-' || word[0] == '/') && (word[1] | 0x20) == 'd')
      return true;
  return false;
}

// Returns milliseconds as a setting's text, "never" for none.
std::string MsText(std::optional<std::uint64_t> ms) { return ms ? std::to_string(*ms) : std::string("never"); }

}  // namespace

SimProgram ServiceSetupProgram(const ServiceSetupScript& script) {
  SimProgram program;
  program.kind = "GenSvcSetup";
  program.settings = {{"service", script.serviceName},
                      {"binary", script.serviceBinary},
                      {"install", std::to_string(script.installDelayMs)},
                      {"remove", MsText(script.removes ? std::optional(script.removeDelayMs) : std::nullopt)}};
  program.runMs = script.runMs;
  program.run = [script](Machine& m, const ProgramStart& start) {
    const std::string name = script.serviceName;
    // When removes is false a removal request schedules nothing, so the service stays.
    if (AsksForRemoval(start.parameters)) {
      if (!script.removes) return;
      m.Schedule(script.removeDelayMs, "remove service " + name,
                 [name](Machine& mm) { RemoveService(mm, name); });
      return;
    }
    std::string binary = script.serviceBinary;
    // An empty binary means tnsvcgen.exe beside the setup program: started from
    // C:\Suite\GenSvcSetup.exe it names C:\Suite\tnsvcgen.exe.
    if (binary.empty()) binary = FileSystem::ParentOf(start.path) + "\\tnsvcgen.exe";
    m.Schedule(script.installDelayMs, "install service " + name, [name, binary](Machine& mm) {
      // The check runs when the event fires, not when it is scheduled, so a service installed in
      // the meantime is left alone.
      if (mm.services.Find(name)) return;
      SimService service;
      service.name = name;
      service.binaryPath = binary;
      InstallService(mm, std::move(service));
    });
  };
  return program;
}

SimProgram& InstallServiceSetupProgram(Machine& machine, const std::string& path,
                                       const ServiceSetupScript& script) {
  return InstallProgram(machine, path, ServiceSetupProgram(script));
}

SimProgram DriveInstallerProgram(const DriveInstallerScript& script) {
  SimProgram program;
  program.kind = "MountPrep";
  program.runMs = script.runMs;
  return program;
}

SimProgram& InstallDriveInstaller(Machine& machine, const std::string& path,
                                  const DriveInstallerScript& script) {
  return InstallProgram(machine, path, DriveInstallerProgram(script));
}

SimProgram LanternProgram(const LanternScript& script) {
  SimProgram program;
  program.kind = "Lantern";
  program.settings = {{"title", script.title}, {"close", MsText(script.closeAfterMs)}};
  // Every start opens another window, whose close delay is taken from the captured script.
  program.run = [script](Machine& m, const ProgramStart& start) {
    m.windows.OpenForeign(m, {kLanternClass, script.title, start.path, script.closeAfterMs});
  };
  return program;
}

SimProgram& InstallLanternProgram(Machine& machine, const std::string& path,
                                  const LanternScript& script) {
  return InstallProgram(machine, path, LanternProgram(script));
}

}  // namespace platform::sim

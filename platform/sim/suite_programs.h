// The installed suite's own programs on the simulated machine: the service
// setup program "GenSvcSetup.exe", which installs the suite's service (no
// argument) or removes it ("-D"), each some time after it starts, the
// virtual-drive installer "MountPrep.exe", which the updater has run once at
// the next logon, and the resident "Lantern" program with its "NvLantern"
// window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform::sim {

class Machine;
struct SimProgram;

// How the service setup program behaves.
struct ServiceSetupScript {
  std::string serviceName = "tnsvcg";
  // The service's program file; "" for "tnsvcgen.exe" in the setup
  // program's own folder (the suite's common folder).
  std::string serviceBinary;
  std::uint64_t installDelayMs = 1000;  // from its start to the service's installation
  std::uint64_t removeDelayMs = 3000;   // from its start with "-D" to the service's removal
  // false: "-D" leaves the service in place (a service that will not stop).
  bool removes = true;
  std::uint64_t runMs = 500;  // how long it runs, holding its own file
};

// Returns the service setup program of script (kind "GenSvcSetup"). Started
// with "-D" (any case, "/D" too) it removes the service removeDelayMs later
// when it is there then; started without "-D" it installs the service,
// running and holding its program file, installDelayMs later unless it is
// there by then. Its settings: service, binary, install (ms), remove (ms, or
// "never" when it does not remove).
SimProgram ServiceSetupProgram(const ServiceSetupScript& script = {});

// Puts the service setup program at path (e.g. the common folder +
// "GenSvcSetup.exe").
SimProgram& InstallServiceSetupProgram(Machine& machine, const std::string& path,
                                       const ServiceSetupScript& script = {});

// How the virtual-drive installer behaves.
struct DriveInstallerScript {
  std::uint64_t runMs = 2000;  // how long it runs, holding its own file
};

// Returns the virtual-drive installer of script (kind "MountPrep", no
// settings). It runs runMs, holding its own file; what it installs is its
// own business, the updater relies only on its being run (the `start` event
// and SimProgram::starts show that).
SimProgram DriveInstallerProgram(const DriveInstallerScript& script = {});

// Puts the virtual-drive installer at path (the install folder +
// "virtualPRiSM\MountPrep.exe").
SimProgram& InstallDriveInstaller(Machine& machine, const std::string& path,
                                  const DriveInstallerScript& script = {});

// How the resident Lantern program's window behaves.
struct LanternScript {
  std::string title;  // the window's title
  // How long after WM_CLOSE the window closes; nullopt: it never does.
  std::optional<std::uint64_t> closeAfterMs = 1200;
};

// The window class of the Lantern program's window.
inline constexpr const char* kLanternClass = "NvLantern";

// Returns the Lantern program of script (kind "Lantern"): each start opens a
// top-level window of class "NvLantern" that behaves as script says (it is
// usually started by a Run value at the logon). Its settings: title, close
// (ms, or "never").
SimProgram LanternProgram(const LanternScript& script = {});

// Puts the Lantern program at path.
SimProgram& InstallLanternProgram(Machine& machine, const std::string& path,
                                  const LanternScript& script = {});

}  // namespace platform::sim

// Running the update engine on a simulated machine loaded from a machine
// folder, as the update run will run it, and telling what happened: the
// machine's transcript for people, or one JSON object for tools (README.md,
// "upkit simulate").
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "install/update_engine.h"
#include "platform/sim/machine.h"
#include "platform/sim/transcript.h"

namespace upkit {

// Scripted answers of message boxes by the program's string number, in the
// order the boxes come up.
using AnswersById = std::map<unsigned, std::deque<int>>;

// Reads an answers file: a profile whose section "[Answers]" maps a string
// number to a button ("102=No") or to several, in order ("106=Retry,Cancel");
// buttons are Yes, No, OK, Retry, Cancel (any case). Returns false with
// *error ("line 3: ...") for anything else.
bool ParseAnswers(const std::string& text, AnswersById* answers, std::string* error);

// Returns the name of a message box button ("Yes"), or its number as text.
std::string ButtonName(int button);

// Gives a machine loaded from a folder the suite's and the system's programs
// that a folder does not keep: the registration program, the control
// library (answering with the suite's settings in the registry,
// HKLM\SOFTWARE\Q.L.X\TNCtrl "CommonPath" and "SharedLibPath"), the service
// setup program, the virtual-drive installer and the Lantern program, each
// where its file lies. The machine must be current and carry the updater as
// its program module (whose strings name the product's registry keys).
void EquipSuite(platform::sim::Machine& machine);

struct SimulateOptions {
  std::filesystem::path machineFolder;
  std::vector<std::uint8_t> program;  // the updater executable, whose package is run
  AnswersById answers;
  // Called with the equipped machine (current) just before the run, to
  // change it further (a test holds a file open, plans a fault); may be empty.
  std::function<void(platform::sim::Machine&)> prepare;
};

// Loads the machine folder with the updater image program as its module,
// makes it current in *scope and equips it (EquipSuite). Returns the machine,
// or null with *error.
std::unique_ptr<platform::sim::Machine> LoadSimulatedMachine(const std::filesystem::path& folder,
                                                             const std::vector<std::uint8_t>& program,
                                                             std::unique_ptr<platform::sim::ScopedMachine>* scope,
                                                             std::string* error);

// What one simulated run did.
struct SimulateResult {
  std::string error;  // why no run could be made; empty when it ran
  std::unique_ptr<platform::sim::Machine> machine;  // the machine after the run
  int listEntries = 0;  // LoadUpdateList's result
  std::vector<install::GroupVerdict> verdicts;  // each group's interactive verdict
  bool passesRan = false;  // false: the list did not load, or the key group was not to be installed
  int unregistered = 0;    // registration runs of the unregister pass
  int filesReplaced = 0;   // InstallAll's result
  int registered = 0;      // registration runs of the register pass
  int filesSkipped = 0;
  int filesFailed = 0;
  std::vector<platform::sim::Event> events;  // what happened, from the start of the run
  std::uint64_t waitMs = 0;  // the waits added up
  std::uint64_t durationMs = 0;  // virtual time from the start to the end of the run
};

// Loads the machine folder, equips it (EquipSuite), and runs the engine of
// the updater in options.program as the update run will: load the list;
// evaluate the groups with messages, as the applicability check does;
// when the key file's group is to be installed, the unregister pass, the
// install pass and the register pass. The folder itself is not changed.
SimulateResult SimulateRun(const SimulateOptions& options);

// Returns the run's transcript for people: one line per event with its
// virtual time, then a summary.
std::string TranscriptText(const SimulateResult& result);

// Returns the run as one JSON object (README.md, "upkit simulate").
std::string TranscriptJson(const SimulateResult& result);

}  // namespace upkit

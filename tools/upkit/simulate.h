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
#include <optional>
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
  // How the run ended: "not installed", "too little free space", "list not
  // loaded", "files in use", "refused by the check", "Lantern window still
  // open", "nothing replaced" or "files replaced".
  std::string outcome;
  std::optional<int> precheck;  // PrecheckInstall's answer, when the Start part ran it
  bool applicable = false;      // CheckApplicability(true) let the update run
  int listEntries = 0;  // the update run's LoadUpdateList result
  // Each group's verdict after the full check (the key group's as the check
  // met it); empty when the update run did not get that far.
  std::vector<install::GroupVerdict> verdicts;
  bool passesRan = false;  // the install pass ran
  int unregistered = 0;    // registration runs of the unregister pass
  int filesReplaced = 0;   // InstallAll's result
  int registered = 0;      // registration runs of the register pass
  int filesSkipped = 0;
  int filesFailed = 0;
  bool restartRequested = false;  // the restart question was answered Yes
  std::vector<platform::sim::Event> events;  // what happened, from the start of the run
  std::uint64_t waitMs = 0;  // the waits added up
  std::uint64_t durationMs = 0;  // virtual time from the start to the end of the run
};

// Loads the machine folder, equips it (EquipSuite), and runs the updater in
// options.program as its run sequence will, without the dialog: the Start
// button's part (the product found, enough free space, the list loaded, the
// Lantern window asked to close, the service removed, the silent precheck,
// and after an objection the full check without lock tests: message 145 and
// the service installed again), then the update run (the autostart value
// cleared, the service removed, the list loaded, the full check with lock
// tests, the unregister pass, the Lantern window asked twice, the install
// pass, the register pass, and after replaced files the uninstall entry, the
// service installed again and the restart question; otherwise the service
// installed again), each with its pauses. Afterwards the machine goes on for
// up to a minute without the updater, so that what the started programs do
// later (the service's installation) happens. The folder itself is not
// changed.
SimulateResult SimulateRun(const SimulateOptions& options);

// Returns the run's transcript for people: one line per event with its
// virtual time, then a summary.
std::string TranscriptText(const SimulateResult& result);

// Returns the run as one JSON object (README.md, "upkit simulate").
std::string TranscriptJson(const SimulateResult& result);

}  // namespace upkit

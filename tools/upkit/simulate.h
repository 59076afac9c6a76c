// Running the updater on a simulated machine loaded from a machine folder:
// the whole program, its dialog, the scripted user's click on Start (or a
// resumed start) and its answers to the message boxes; and telling what
// happened: the machine's transcript for people, or one JSON object for
// tools (README.md, "upkit simulate").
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

// Gives a machine loaded from a folder what its folder does not keep: the
// control library (answering with the suite's settings in the registry,
// HKLM\SOFTWARE\Q.L.X\TNCtrl "CommonPath" and "SharedLibPath"), and the
// service setup program, the virtual-drive installer and the Lantern
// program where their files lie and machine.ini defines no program. The
// machine must be current and carry the updater as its program module
// (whose strings name the product's registry keys).
void EquipSuite(platform::sim::Machine& machine);

struct SimulateOptions {
  std::filesystem::path machineFolder;
  std::vector<std::uint8_t> program;  // the updater executable, whose package is run
  AnswersById answers;
  // Called with the equipped machine (current) just before the run, to
  // change it further (a test holds a file open, plans a fault); may be empty.
  std::function<void(platform::sim::Machine&)> prepare;
  // Start the updater with "/r" at the end of its command line (a resumed
  // start: the run begins without a click). A machine whose command line
  // ends so resumes anyway.
  bool resume = false;
  // When the run asks for a restart: restart the machine (what it runs at
  // its next start runs, the updater's run included) and go on telling.
  bool followRestart = false;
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
  bool resume = false;  // the program was started with "/r"
  // How the run ended, as its transcript tells: "not installed", "too
  // little free space", "list not loaded at Start", "files in use",
  // "refused by the check", "list not loaded", "Lantern window still open",
  // "nothing replaced" or "files replaced".
  std::string outcome;
  // The list as the updater loads it on this machine, and each group's
  // verdict as the passes see it (without questions; what the run asked and
  // was answered is in the transcript).
  int listEntries = 0;
  std::vector<install::GroupVerdict> verdicts;
  bool passesRan = false;  // the install pass ran
  int unregistered = 0;    // registration program starts with "/u"
  int filesReplaced = 0;   // from the install pass's file events
  int registered = 0;      // registration program starts without "/u"
  int filesSkipped = 0;
  int filesFailed = 0;
  bool restartRequested = false;  // the restart question was answered Yes
  bool restarted = false;         // and the machine restarted (followRestart)
  std::vector<platform::sim::Event> events;  // what happened, from the start of the program
  std::vector<platform::sim::Event> afterRestart;  // the part of events from the restart on
  std::uint64_t waitMs = 0;  // the waits added up
  std::uint64_t durationMs = 0;  // virtual time from the program's start to its end
};

// Loads the machine folder, equips it (EquipSuite), and runs the updater in
// options.program on it as a user would: the program starts, its dialog
// comes up, the scripted user clicks Start (unless the start resumes) and
// answers the message boxes (options.answers, else each box's default), and
// closes the dialog when the run leaves it open. Afterwards the machine goes
// on for up to a minute without the updater, so that what the started
// programs do later (the service's installation) happens; with
// followRestart a requested restart follows. The folder itself is not
// changed.
SimulateResult SimulateRun(const SimulateOptions& options);

// Returns the run's transcript for people: one line per event with its
// virtual time, then a summary.
std::string TranscriptText(const SimulateResult& result);

// Returns the run as one JSON object (README.md, "upkit simulate").
std::string TranscriptJson(const SimulateResult& result);

}  // namespace upkit

/*
 * Runs the updater program on a simulated machine loaded from a folder and turns what it did into
 * a transcript and a summary. SimulateRun first surveys the update list and each group's verdict
 * on a separate copy of the machine. It then loads the machine again, applies the scripted answers
 * and the resume flag, and records every file outcome as a transcript event. It runs the program,
 * lets timed events settle, and can follow a requested restart. Driver file state and suite
 * folders are process-wide, so they are reset around every load and run. Summarize turns the
 * events into counts and an outcome, which TranscriptText and TranscriptJson render; ParseAnswers
 * builds the per-message button queues from an INI text.
 */
#include "tools/upkit/simulate.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "app/run_mode.h"
#include "app/updater_app.h"
#include "install/companion_library.h"
#include "install/driver_file_state.h"
#include "install/file_utils.h"
#include "install/product_location.h"
#include "package/program_strings.h"
#include "platform/registry.h"
#include "formats/cp932.h"
#include "platform/sim/file_time_text.h"
#include "platform/sim/machine_folder.h"
#include "platform/sim/suite_libraries.h"
#include "platform/sim/suite_programs.h"
#include "platform/sim/system_programs.h"
#include "platform/ui.h"
#include "resources/resource.h"
#include "system/engine_services.h"
#include "tools/upkit/ini_scan.h"

namespace upkit {

namespace {

namespace sim = platform::sim;
using install::GroupVerdict;

// The suite's settings that its control library answers with.
constexpr const char* kControlSettingsKey = "SOFTWARE\\Q.L.X\\TNCtrl";

// Pairs a button's name with its platform id; ButtonName searches by id and ParseAnswers searches
// by name.
struct ButtonNameEntry {
  const char* name;
  int id;
};
// Each name in kAnswerButtons also appears here, so the lookup by name in ParseAnswers always
// lands on an entry.
constexpr ButtonNameEntry kButtons[] = {
    {"OK", platform::kIdOk},   {"Cancel", platform::kIdCancel}, {"Abort", platform::kIdAbort},
    {"Retry", platform::kIdRetry}, {"Ignore", platform::kIdIgnore}, {"Yes", platform::kIdYes},
    {"No", platform::kIdNo},
};
// The buttons an answers file may name.
constexpr const char* kAnswerButtons[] = {"Yes", "No", "OK", "Retry", "Cancel"};

// Strips only spaces and tabs, at both ends: " Yes\t" gives "Yes", and "" stays "".
std::string Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

// Reads a string value of HKEY_LOCAL_MACHINE as the updater sees it.
std::optional<std::string> ReadString(const char* keyPath, const char* name) {
  // Any failure to open or read gives nullopt, so a missing key and a missing value look the same
  // to callers.
  platform::KeyHandle key;
  if (platform::RegOpenKeyExA(platform::kHkeyLocalMachine, keyPath, 0, platform::kKeyRead, &key) !=
      platform::err::kSuccess)
    return std::nullopt;
  char buffer[1024] = {};
  // Asking for one byte less than the buffer leaves room for a terminating zero even when the
  // value fills the buffer.
  platform::Dword size = sizeof buffer - 1;
  if (platform::RegQueryValueExA(key.Get(), name, nullptr, buffer, &size) != platform::err::kSuccess)
    return std::nullopt;
  const std::string text(buffer, std::min<std::size_t>(size, sizeof buffer - 1));
  // Cuts at the first zero byte, so a stored terminator or an embedded zero ends the text.
  return text.substr(0, text.find('\0'));
}

// Adds '\' only to a non-empty folder that lacks it: "C:\Common" becomes "C:\Common\", while ""
// stays "" rather than becoming a root-like "\".
std::string WithSeparator(std::string folder) {
  if (!folder.empty() && !install::EndsWithCharacter(folder, '\\')) folder.push_back('\\');
  return folder;
}

const char* VerdictName(GroupVerdict v) {
  switch (v) {
    case GroupVerdict::NotForThisSystem: return "NotForThisSystem";
    case GroupVerdict::Install: return "Install";
    case GroupVerdict::InstalledIsNewer: return "InstalledIsNewer";
    case GroupVerdict::NoUpdatableFile: return "NoUpdatableFile";
    case GroupVerdict::UserDeclined: return "UserDeclined";
  }
  // Reached only for a value outside the enumerators listed.
  return "?";
}

// Transcript values hold CP932 text and are converted before any output.
std::string Utf8(std::string_view ansi) { return formats::Cp932ToUtf8(ansi); }

// How a transcript field is written in JSON.
enum class FieldType { Text, Number, Flag, Button };

// The field name alone decides the type for every event kind, except "answer", which is a button
// only in message events.
FieldType TypeOf(const std::string& kind, const std::string& field) {
  if (field == "ms" || field == "style" || field == "id" || field == "result" || field == "show")
    return FieldType::Number;
  if (field == "default" || field == "owner" || field == "created" || field == "deleted" || field == "folder")
    return FieldType::Flag;
  if (kind == sim::event::kMessage && field == "answer") return FieldType::Button;
  return FieldType::Text;
}

bool AllDigits(const std::string& s) {
  // Accepts 1 to 18 decimal digits and nothing else, so "-1" and "" are not numbers.
  return !s.empty() && s.size() < 19 && s.find_first_not_of("0123456789") == std::string::npos;
}

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (b < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", b);
          out += buffer;
        } else {
          out.push_back(c);
        }
    }
  }
  return out + "\"";
}

// A field typed as a number or flag whose value does not fit its type falls back to quoted text:
// style "abc" gives "\"abc\"", and a flag of "2" gives "\"2\"".
std::string JsonValue(const std::string& kind, const std::string& field, const std::string& value) {
  switch (TypeOf(kind, field)) {
    case FieldType::Number:
      if (AllDigits(value)) return value;
      break;
    case FieldType::Flag:
      if (value == "1") return "true";
      if (value == "0") return "false";
      break;
    case FieldType::Button:
      // An all-digit answer becomes the button's name, or its number as text when no entry has
      // that id.
      if (AllDigits(value)) return JsonString(ButtonName(std::stoi(value)));
      break;
    case FieldType::Text:
      break;
  }
  return JsonString(Utf8(value));
}

std::string TextValue(const std::string& kind, const std::string& field, const std::string& value) {
  // Only button answers are translated; numbers and flags stay as recorded.
  if (TypeOf(kind, field) == FieldType::Button && AllDigits(value)) return ButtonName(std::stoi(value));
  return Utf8(value);
}

std::string Seconds(std::uint64_t ms) {
  char buffer[32];
  // Splits milliseconds into seconds and a three-digit fraction: 61005 gives "61.005", and 7 gives
  // "0.007".
  std::snprintf(buffer, sizeof buffer, "%llu.%03llu", static_cast<unsigned long long>(ms / 1000),
                static_cast<unsigned long long>(ms % 1000));
  return buffer;
}

}  // namespace

std::string ButtonName(int button) {
  for (const ButtonNameEntry& b : kButtons)
    if (b.id == button) return b.name;
  // An id with no entry comes back as its decimal text, e.g. 99 gives "99".
  return std::to_string(button);
}

// Fills *answers only on success, since parsed is moved in at the end; on failure *answers is left
// as it was and error, if given, gets "line N: ...".
bool ParseAnswers(const std::string& text, AnswersById* answers, std::string* error) {
  const IniDocument doc = ScanIni(text);
  auto fail = [&](int line, const std::string& what) {
    if (error) *error = "line " + std::to_string(line) + ": " + what;
    return false;
  };
  // Returns on the first scanner issue, so only that one is reported.
  for (const IniIssue& issue : doc.issues) return fail(issue.line, issue.text);
  AnswersById parsed;
  for (const IniSection& section : doc.sections) {
    // Skips the implicit section ahead of the first header only when it holds no keys; keys before
    // any header fail as an unknown section.
    if (section.line == 0 && section.keys.empty()) continue;
    if (!EqualsAsciiNoCase(section.name, "Answers"))
      return fail(section.line, "unknown section [" + section.name + "] (only [Answers])");
    for (const IniKey& key : section.keys) {
      // One to five digits keep the number within unsigned range, e.g. "110".
      if (key.name.empty() || key.name.size() > 5 || key.name.find_first_not_of("0123456789") != std::string::npos)
        return fail(key.line, "\"" + key.name + "\" is no string number");
      // operator[] creates the queue on first use; a key repeated in the file appends to the same
      // queue in file order.
      std::deque<int>& list = parsed[static_cast<unsigned>(std::stoul(key.name))];
      // A key without '=' reads as an empty value, whose empty word then fails as no button.
      std::string_view rest = key.value.value_or("");
      // Splits on commas: "Yes, no" gives the ids of Yes and No in that order; a trailing comma
      // leaves an empty word and fails.
      while (true) {
        const std::size_t comma = rest.find(',');
        const std::string word = Trimmed(rest.substr(0, comma));
        int id = 0;
        // Matches ignore ASCII case; Abort and Ignore have ids but are not accepted here, so id
        // stays 0 for them and the word fails.
        for (const char* b : kAnswerButtons)
          if (EqualsAsciiNoCase(word, b)) id = std::find_if(std::begin(kButtons), std::end(kButtons), [&](const auto& e) {
                                                 return EqualsAsciiNoCase(e.name, b);
                                               })->id;
        if (id == 0)
          return fail(key.line, "\"" + word + "\" is no button (Yes, No, OK, Retry or Cancel)");
        list.push_back(id);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
    }
  }
  *answers = std::move(parsed);
  return true;
}

// Does nothing when no install folder is found; otherwise it adds the suite's programs at paths
// built from that folder and from the control settings' CommonPath and SharedLibPath.
void EquipSuite(sim::Machine& machine) {
  // A program the folder's machine.ini defines keeps its own settings.
  auto undefined = [&machine](const std::string& path) {
    const auto where = machine.files.Resolve(path);
    return install::FileExists(path.c_str()) && where && !machine.programs.Find(sim::FileSystem::KeyOf(*where));
  };
  std::string installFolder;
  if (!install::FindInstallFolder(&installFolder)) return;
  const std::string control = installFolder + install::kControlLibraryName;
  const std::optional<std::string> common = ReadString(kControlSettingsKey, "CommonPath");
  const std::optional<std::string> shared = ReadString(kControlSettingsKey, "SharedLibPath");
  // The control library is set up only when its file exists, and it receives the common path and
  // shared folder before it is installed.
  if (install::FileExists(control.c_str())) {
    machine.suite.control.commonPath = common;
    if (shared) machine.suite.control.folders[install::kSharedLibFolderId] = *shared;
    sim::InstallControlLibrary(machine, control);
  }
  // The service setup program depends only on CommonPath being readable, not on the control
  // library being present.
  if (common) {
    const std::string setup = WithSeparator(*common) + install::kServiceSetupProgramName;
    if (undefined(setup)) sim::InstallServiceSetupProgram(machine, setup);
  }
  const std::string driveInstaller = installFolder + install::kDriveInstallerInInstallFolder;
  if (undefined(driveInstaller)) sim::InstallDriveInstaller(machine, driveInstaller);
  const std::string lantern = installFolder + "NvLantern.exe";
  if (undefined(lantern)) sim::InstallLanternProgram(machine, lantern);
}

// On failure returns null with error prefixed by the folder or by "the updater", and leaves *scope
// untouched; on success *scope holds the ScopedMachine for this machine.
std::unique_ptr<sim::Machine> LoadSimulatedMachine(const std::filesystem::path& folder,
                                                   const std::vector<std::uint8_t>& program,
                                                   std::unique_ptr<sim::ScopedMachine>* scope, std::string* error) {
  std::string why;
  std::unique_ptr<sim::Machine> machine = sim::LoadMachineFolder(folder, &why);
  if (!machine) {
    if (error) *error = folder.string() + ": " + why;
    return nullptr;
  }
  if (!machine->program.Load(program, &why)) {
    if (error) *error = "the updater: " + why;
    return nullptr;
  }
  *scope = std::make_unique<sim::ScopedMachine>(*machine);
  // Facts a process keeps for its life: this run is a new process.
  install::ResetDriverFileState();
  // Both resets come before EquipSuite, so the folders are looked up again for this machine rather
  // than kept from an earlier load.
  install::ResetSuiteFolders();
  EquipSuite(*machine);
  return machine;
}

namespace {

// How long the machine goes on after the program ended, so that what the
// programs it started still do (the service setup program installing the
// service) happens.
constexpr std::uint64_t kSettleMs = 60000;

// Lets the clock run on without the program, up to limitMs, while timed
// events are pending.
void Settle(sim::Machine& m, std::uint64_t limitMs) {
  // Example: at 1000 ms with a limit of 60000, end is 61000; an event at 5000 passes 4000 ms, and
  // an event at 70000 stops the loop.
  const std::uint64_t end = m.clock.NowMs() + limitMs;
  while (true) {
    const std::vector<sim::PendingEvent> pending = m.timedEvents.Pending();
    if (pending.empty() || pending.front().atMs > end) break;
    // A pending event already due passes zero time, so events at the current moment still get
    // their turn.
    m.PassTime(pending.front().atMs > m.clock.NowMs() ? pending.front().atMs - m.clock.NowMs() : 0);
  }
}

// The list and each group's verdict as the updater's passes see them
// (without questions), from a second copy of the machine, so that looking
// changes nothing in the machine that runs.
void Survey(const SimulateOptions& options, SimulateResult& result) {
  // If the copy fails to load, the result keeps no entries or verdicts; the error is dropped here,
  // because SimulateRun's own load reports it.
  std::unique_ptr<sim::ScopedMachine> scope;
  std::string error;
  std::unique_ptr<sim::Machine> copy = LoadSimulatedMachine(options.machineFolder, options.program, &scope, &error);
  if (!copy) return;
  if (options.prepare) options.prepare(*copy);
  {
    // The engine lives in its own block so it is gone before the copy's scope is reset below.
    install::UpdateEngine engine(sys::ProductEngineServices());
    result.listEntries = engine.LoadUpdateList();
    for (int g = 0; g < engine.groupCount; ++g) result.verdicts.push_back(engine.EvaluateGroup(g, false));
  }
  // Resetting the process state after the survey lets the run that follows start as a new process.
  scope.reset();
  install::ResetDriverFileState();
  install::ResetSuiteFolders();
}

// The beginning of message id's text, up to its "%s".
std::string TextBefore(unsigned id) {
  // "Updating %s" gives "Updating "; text without '%' is kept whole.
  const std::string text = package::ProgramString(id);
  return text.substr(0, text.find('%'));
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  // An empty prefix never matches, so a message beginning with "%s" cannot mark every status line.
  return !prefix.empty() && text.compare(0, prefix.size(), prefix) == 0;
}

// Sums up what the events of one run of the program tell.
void Summarize(const std::vector<sim::Event>& events, bool resume, SimulateResult& result) {
  const std::string updating = TextBefore(IDS_UPDATING_FILE);
  const std::string processing = TextBefore(IDS_PROCESSING_FILE);
  std::vector<std::string> messages;
  bool noticeOpened = false, installStatus = false, registerStatus = false, checkSaidNo = false;
  for (const sim::Event& e : events) {
    if (e.kind == sim::event::kMessage) {
      const std::string id = e.Get("id");
      messages.push_back(id);
      const bool okBox = e.Get("style") == std::to_string(platform::mb::kOk | platform::mb::kIconInformation);
      // The ids 104, 105 and 108 count always, 106 only as an OK box with the information icon,
      // and 102 only when answered No.
      if (id == "104" || id == "105" || id == "108" || (id == "106" && okBox) ||
          (id == "102" && e.Get("answer") == std::to_string(platform::kIdNo)))
        checkSaidNo = true;
    } else if (e.kind == sim::event::kFile) {
      if (e.Field("replaced")) ++result.filesReplaced;
      if (e.Field("skipped")) ++result.filesSkipped;
      if (e.Field("failed")) ++result.filesFailed;
      // The watcher gives every file event a "group" field, so any file outcome counts as an
      // install pass.
      if (e.Field("group")) installStatus = true;
    } else if (e.kind == sim::event::kDialog) {
      if (e.Get("dialog") == "375" && e.Get("action") == "opened") noticeOpened = true;
      if (e.Get("control") == "1005") {
        installStatus = installStatus || StartsWith(e.Get("text"), updating);
        registerStatus = registerStatus || StartsWith(e.Get("text"), processing);
      }
    } else if (e.kind == sim::event::kStart) {
      const std::string program = e.Get("program");
      // The twelve characters compared are the length of "Regsvr32.exe"; a result above 32 counts
      // as a started run, and the leading "0" makes an empty result read as 0.
      const bool regsvr = program.size() >= 12 && EqualsAsciiNoCase(program.substr(program.size() - 12), "Regsvr32.exe");
      if (regsvr && std::stoll("0" + e.Get("result")) > 32)
        (e.Get("parameters").find("/u ") != std::string::npos ? result.unregistered : result.registered) += 1;
    } else if (e.kind == sim::event::kRestart && e.Get("action") == "requested") {
      result.restartRequested = true;
    }
  }
  auto shown = [&](const char* id) { return std::find(messages.begin(), messages.end(), id) != messages.end(); };
  result.passesRan = installStatus;
  // The first match wins: a run that showed 145 and also replaced files reports "files in use".
  if (shown("110")) result.outcome = "not installed";
  else if (shown("122")) result.outcome = "too little free space";
  else if (shown("145")) result.outcome = "files in use";
  else if (installStatus) result.outcome = result.filesReplaced > 0 ? "files replaced" : "nothing replaced";
  else if (checkSaidNo) result.outcome = "refused by the check";
  else if (registerStatus) result.outcome = "Lantern window still open";
  else if (!resume && !noticeOpened) result.outcome = "list not loaded at Start";
  else result.outcome = "list not loaded";
}

// Runs the program on the current machine as it starts: the dialog, then
// the scripted user (a click on Start unless the command line resumes), until
// the program ends.
void RunProgram(sim::Machine& m) {
  // Only a normal run gets a queued click on Start; a resumed run proceeds without one.
  if (app::GetRunMode() == app::RunMode::Normal) {
    sim::UserAction click;
    click.message = platform::wm::kCommand;
    click.wParam = IDC_START;
    m.windows.userActions.push_back(click);
  }
  app::theApp.StartUp();
  // Clearing drops unused actions, so they cannot leak into the run after a restart.
  m.windows.userActions.clear();
}

}  // namespace

SimulateResult SimulateRun(const SimulateOptions& options) {
  SimulateResult result;
  // The survey runs before this machine is loaded, since it resets process state when it ends.
  Survey(options, result);
  std::unique_ptr<sim::ScopedMachine> current;
  result.machine = LoadSimulatedMachine(options.machineFolder, options.program, &current, &result.error);
  if (!result.machine) return result;
  sim::Machine& m = *result.machine;
  m.windows.answersById = options.answers;
  // " /r" is appended only when the command line does not already resume; the mode is read after
  // prepare, which may change it.
  if (options.resume && app::RunModeOf(m.commandLine.c_str()) != app::RunMode::Resume) m.commandLine += " /r";
  if (options.prepare) options.prepare(m);
  result.resume = app::GetRunMode() == app::RunMode::Resume;
  // Events recorded while loading lie before this index and are left out of the result.
  const std::size_t first = m.transcript.size();
  const std::uint64_t startMs = m.clock.NowMs();
  // The file outcomes of every engine the run makes go into the transcript.
  install::SetFileOutcomeWatcher([&m](const install::FileOutcome& o) {
    std::vector<sim::EventField> fields = {{"path", o.path}};
    switch (o.kind) {
      case install::FileOutcome::Kind::Replaced:
        fields.push_back({"replaced", sim::FormatIsoFileTime(o.time)});
        break;
      case install::FileOutcome::Kind::Skipped:
        fields.push_back({"skipped", o.why});
        break;
      case install::FileOutcome::Kind::Failed:
        fields.push_back({"failed", o.why});
        break;
    }
    fields.push_back({"group", std::to_string(o.group)});
    fields.push_back({"file", std::to_string(o.file)});
    m.Record(sim::event::kFile, std::move(fields));
  });
  RunProgram(m);
  result.durationMs = m.clock.NowMs() - startMs;
  Settle(m, kSettleMs);
  result.events.assign(m.transcript.begin() + static_cast<std::ptrdiff_t>(first), m.transcript.end());
  Summarize(result.events, result.resume, result);
  // A restart is followed only when asked for and when the machine holds a request.
  if (options.followRestart && m.restartRequest) {
    // Windows restarts; what it runs at the next start runs, and when that
    // is the updater, its run follows in the same transcript.
    const std::size_t restartFrom = m.transcript.size();
    const sim::RestartOutcome restarted = m.Restart();
    result.restarted = true;
    // The updater runs again only when the restart brings its command line; otherwise only
    // Windows' restart events are kept.
    if (restarted.updaterCommandLine) {
      install::ResetDriverFileState();
      install::ResetSuiteFolders();
      RunProgram(m);
      Settle(m, kSettleMs);
    }
    result.afterRestart.assign(m.transcript.begin() + static_cast<std::ptrdiff_t>(restartFrom), m.transcript.end());
    // events then holds both runs, so waitMs counts both, while the counts from Summarize cover
    // only the first run.
    result.events.insert(result.events.end(), result.afterRestart.begin(), result.afterRestart.end());
  }
  install::SetFileOutcomeWatcher({});
  install::ResetDriverFileState();
  install::ResetSuiteFolders();
  for (const sim::Event& e : result.events) {
    if (e.kind == sim::event::kWait) result.waitMs += std::stoull(e.Get("ms"));
  }
  return result;
}

// Each event becomes a line like "12.345 s  message  id=110  answer=Yes".
std::string TranscriptText(const SimulateResult& result) {
  std::string out;
  for (const sim::Event& e : result.events) {
    out += Seconds(e.timeMs);
    out += " s  ";
    out += e.kind;
    for (const auto& [name, value] : e.fields) out += "  " + name + "=" + TextValue(e.kind, name, value);
    out += '\n';
  }
  out += "outcome: " + result.outcome + "\n";
  out += "list: " + std::to_string(result.listEntries) + " entries\n";
  // The heading is written only when the survey produced verdicts.
  if (!result.verdicts.empty()) out += "groups, as the passes see them (without questions):\n";
  for (std::size_t g = 0; g < result.verdicts.size(); ++g)
    out += "  group " + std::to_string(g) + ": " + VerdictName(result.verdicts[g]) + "\n";
  if (!result.passesRan) out += "no install pass ran\n";
  out += "files replaced: " + std::to_string(result.filesReplaced) + " (skipped " +
         std::to_string(result.filesSkipped) + ", failed " + std::to_string(result.filesFailed) + ")\n";
  out += "registration runs: " + std::to_string(result.unregistered) + " before, " +
         std::to_string(result.registered) + " after\n";
  if (result.restartRequested) out += result.restarted ? "restart requested; Windows restarted\n" : "restart requested\n";
  out += "waits: " + std::to_string(result.waitMs) + " ms; virtual time " + Seconds(result.durationMs) + " s\n";
  return out;
}

// Each event becomes an object with t_ms, kind and its fields in recorded order, followed by one
// summary object.
std::string TranscriptJson(const SimulateResult& result) {
  std::string out = "{\"events\":[";
  bool firstEvent = true;
  for (const sim::Event& e : result.events) {
    // Puts a newline before the first event and a comma and newline before each later one, so the
    // array has no trailing comma.
    out += firstEvent ? "\n" : ",\n";
    firstEvent = false;
    out += "{\"t_ms\":" + std::to_string(e.timeMs) + ",\"kind\":" + JsonString(e.kind);
    for (const auto& [name, value] : e.fields) {
      out += ',';
      out += JsonString(name);
      out += ':';
      out += JsonValue(e.kind, name, value);
    }
    out += "}";
  }
  out += "\n],\"summary\":{";
  out += "\"outcome\":" + JsonString(result.outcome);
  out += std::string(",\"resume\":") + (result.resume ? "true" : "false");
  out += ",\"listEntries\":" + std::to_string(result.listEntries);
  out += ",\"groups\":[";
  for (std::size_t g = 0; g < result.verdicts.size(); ++g) {
    if (g) out += ",";
    out += JsonString(VerdictName(result.verdicts[g]));
  }
  out += "]";
  out += std::string(",\"passesRan\":") + (result.passesRan ? "true" : "false");
  out += ",\"unregistered\":" + std::to_string(result.unregistered);
  out += ",\"filesReplaced\":" + std::to_string(result.filesReplaced);
  out += ",\"filesSkipped\":" + std::to_string(result.filesSkipped);
  out += ",\"filesFailed\":" + std::to_string(result.filesFailed);
  out += ",\"registered\":" + std::to_string(result.registered);
  out += std::string(",\"restartRequested\":") + (result.restartRequested ? "true" : "false");
  out += std::string(",\"restarted\":") + (result.restarted ? "true" : "false");
  out += ",\"waitMs\":" + std::to_string(result.waitMs);
  out += ",\"durationMs\":" + std::to_string(result.durationMs);
  out += "}}\n";
  return out;
}

}  // namespace upkit

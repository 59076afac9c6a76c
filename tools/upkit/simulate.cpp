#include "tools/upkit/simulate.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "install/companion_library.h"
#include "install/driver_file_state.h"
#include "install/file_utils.h"
#include "install/product_location.h"
#include "package/program_strings.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "formats/cp932.h"
#include "platform/sim/file_time_text.h"
#include "platform/sim/machine_folder.h"
#include "platform/sim/suite_libraries.h"
#include "platform/sim/suite_programs.h"
#include "platform/sim/system_programs.h"
#include "platform/ui.h"
#include "resources/resource.h"
#include "system/applicability.h"
#include "system/engine_services.h"
#include "system/resident_programs.h"
#include "system/restart_offer.h"
#include "system/uninstall_entry.h"
#include "tools/upkit/ini_scan.h"

namespace upkit {

namespace {

namespace sim = platform::sim;
using install::GroupVerdict;

// The suite's settings that its control library answers with.
constexpr const char* kControlSettingsKey = "SOFTWARE\\Q.L.X\\TNCtrl";

struct ButtonNameEntry {
  const char* name;
  int id;
};
constexpr ButtonNameEntry kButtons[] = {
    {"OK", platform::kIdOk},   {"Cancel", platform::kIdCancel}, {"Abort", platform::kIdAbort},
    {"Retry", platform::kIdRetry}, {"Ignore", platform::kIdIgnore}, {"Yes", platform::kIdYes},
    {"No", platform::kIdNo},
};
// The buttons an answers file may name.
constexpr const char* kAnswerButtons[] = {"Yes", "No", "OK", "Retry", "Cancel"};

std::string Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

// Reads a string value of HKEY_LOCAL_MACHINE as the updater sees it.
std::optional<std::string> ReadString(const char* keyPath, const char* name) {
  platform::KeyHandle key;
  if (platform::RegOpenKeyExA(platform::kHkeyLocalMachine, keyPath, 0, platform::kKeyRead, &key) !=
      platform::err::kSuccess)
    return std::nullopt;
  char buffer[1024] = {};
  platform::Dword size = sizeof buffer - 1;
  if (platform::RegQueryValueExA(key.Get(), name, nullptr, buffer, &size) != platform::err::kSuccess)
    return std::nullopt;
  const std::string text(buffer, std::min<std::size_t>(size, sizeof buffer - 1));
  return text.substr(0, text.find('\0'));
}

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
  return "?";
}

std::string Utf8(std::string_view ansi) { return formats::Cp932ToUtf8(ansi); }

// How a transcript field is written in JSON.
enum class FieldType { Text, Number, Flag, Button };

FieldType TypeOf(const std::string& kind, const std::string& field) {
  if (field == "ms" || field == "style" || field == "id" || field == "result" || field == "show")
    return FieldType::Number;
  if (field == "default" || field == "owner" || field == "created" || field == "deleted" || field == "folder")
    return FieldType::Flag;
  if (kind == sim::event::kMessage && field == "answer") return FieldType::Button;
  return FieldType::Text;
}

bool AllDigits(const std::string& s) {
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
      if (AllDigits(value)) return JsonString(ButtonName(std::stoi(value)));
      break;
    case FieldType::Text:
      break;
  }
  return JsonString(Utf8(value));
}

std::string TextValue(const std::string& kind, const std::string& field, const std::string& value) {
  if (TypeOf(kind, field) == FieldType::Button && AllDigits(value)) return ButtonName(std::stoi(value));
  return Utf8(value);
}

std::string Seconds(std::uint64_t ms) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%llu.%03llu", static_cast<unsigned long long>(ms / 1000),
                static_cast<unsigned long long>(ms % 1000));
  return buffer;
}

}  // namespace

std::string ButtonName(int button) {
  for (const ButtonNameEntry& b : kButtons)
    if (b.id == button) return b.name;
  return std::to_string(button);
}

bool ParseAnswers(const std::string& text, AnswersById* answers, std::string* error) {
  const IniDocument doc = ScanIni(text);
  auto fail = [&](int line, const std::string& what) {
    if (error) *error = "line " + std::to_string(line) + ": " + what;
    return false;
  };
  for (const IniIssue& issue : doc.issues) return fail(issue.line, issue.text);
  AnswersById parsed;
  for (const IniSection& section : doc.sections) {
    if (section.line == 0 && section.keys.empty()) continue;
    if (!EqualsAsciiNoCase(section.name, "Answers"))
      return fail(section.line, "unknown section [" + section.name + "] (only [Answers])");
    for (const IniKey& key : section.keys) {
      if (key.name.empty() || key.name.size() > 5 || key.name.find_first_not_of("0123456789") != std::string::npos)
        return fail(key.line, "\"" + key.name + "\" is no string number");
      std::deque<int>& list = parsed[static_cast<unsigned>(std::stoul(key.name))];
      std::string_view rest = key.value.value_or("");
      while (true) {
        const std::size_t comma = rest.find(',');
        const std::string word = Trimmed(rest.substr(0, comma));
        int id = 0;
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

void EquipSuite(sim::Machine& machine) {
  sim::InstallRegsvr32(machine);
  std::string installFolder;
  if (!install::FindInstallFolder(&installFolder)) return;
  const std::string control = installFolder + install::kControlLibraryName;
  const std::optional<std::string> common = ReadString(kControlSettingsKey, "CommonPath");
  const std::optional<std::string> shared = ReadString(kControlSettingsKey, "SharedLibPath");
  if (install::FileExists(control.c_str())) {
    machine.suite.control.commonPath = common;
    if (shared) machine.suite.control.folders[install::kSharedLibFolderId] = *shared;
    sim::InstallControlLibrary(machine, control);
  }
  if (common) {
    const std::string setup = WithSeparator(*common) + install::kServiceSetupProgramName;
    if (install::FileExists(setup.c_str())) sim::InstallServiceSetupProgram(machine, setup);
  }
  const std::string driveInstaller = installFolder + install::kDriveInstallerInInstallFolder;
  if (install::FileExists(driveInstaller.c_str())) sim::InstallDriveInstaller(machine, driveInstaller);
  const std::string lantern = installFolder + "NvLantern.exe";
  if (install::FileExists(lantern.c_str())) sim::InstallLanternProgram(machine, lantern);
}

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
  install::ResetSuiteFolders();
  EquipSuite(*machine);
  return machine;
}

namespace {

// The pauses of the run sequence, in milliseconds.
constexpr platform::Dword kStartPauseMs = 300;         // after the service's removal at Start
constexpr platform::Dword kBeforeServiceMs = 2600;     // before the run's own removal
constexpr platform::Dword kAfterServiceMs = 800;       // before the list is loaded
constexpr platform::Dword kBeforeCheckMs = 900;        // before the full check
constexpr platform::Dword kBetweenLanternMs = 300;     // between the two Lantern requests
constexpr platform::Dword kBeforeRestartOfferMs = 500;
// The free space below which a run is refused.
constexpr double kLeastFreeBytes = 100000000.0;
// How long the machine goes on after the run, so that what the programs it
// started still do (the service setup program installing the service)
// happens.
constexpr std::uint64_t kSettleMs = 60000;

// One run on a loaded, current machine: the Start button's part, then the
// update run, as the run sequence orders them, without the dialog.
class Sequence {
 public:
  Sequence(sim::Machine& m, SimulateResult& result) : m_(m), result_(result) {
    title_ = package::ProgramString(IDS_TITLE);
  }

  void Run() {
    // The Start button's engine lives until its handler returns, through
    // the update run it hands over to.
    if (Start()) Update();
    startEngine_.reset();
  }

 private:
  void Show(unsigned id, unsigned style, const std::string& caption) {
    const std::string text = package::ProgramString(id);
    platform::MessageBoxA(nullptr, text.c_str(), caption.c_str(), style);
  }

  std::unique_ptr<install::UpdateEngine> MakeEngine() {
    auto engine = std::make_unique<install::UpdateEngine>(sys::ProductEngineServices());
    engine->messageCaption.AssignCut(title_);
    return engine;
  }

  // The Start button: true when the update run follows.
  bool Start() {
    std::string folder;
    if (!install::FindInstallFolder(&folder)) {
      Show(IDS_NOT_INSTALLED, platform::mb::kOk | platform::mb::kIconInformation, title_);
      result_.outcome = "not installed";
      return false;
    }
    bool measured = false;
    const double freeBytes = install::GetFreeDiskSpace(folder.c_str(), &measured);
    if (measured && freeBytes < kLeastFreeBytes) {
      Show(IDS_DISK_FULL, platform::mb::kOk | platform::mb::kIconInformation, title_);
      result_.outcome = "too little free space";
      return false;
    }
    startEngine_ = MakeEngine();
    install::UpdateEngine* engine = startEngine_.get();
    if (engine->LoadUpdateList() == 0) {
      result_.outcome = "list not loaded";
      return false;
    }
    sys::CloseLanternWindow();
    sys::RunServiceSetup(false, nullptr);
    platform::Sleep(kStartPauseMs);
    result_.precheck = sys::PrecheckInstall(*engine);
    if (result_.precheck == sys::kPrecheckClear) return true;
    if (sys::CheckApplicability(*engine, false)) {
      Show(IDS_FILES_IN_USE, platform::mb::kOk | platform::mb::kIconExclamation, title_);
      result_.outcome = "files in use";
    } else {
      result_.outcome = "refused by the check";
    }
    // The suite is never left without its service.
    sys::RunServiceSetup(true, nullptr);
    return false;
  }

  void Update() {
    sys::ClearAutoRunEntry();
    std::string folder;
    if (!install::FindInstallFolder(&folder)) {
      Show(IDS_NOTHING_TO_UPDATE, platform::mb::kOk | platform::mb::kIconInformation, title_);
      result_.outcome = "not installed";
      return;
    }
    std::unique_ptr<install::UpdateEngine> engine = MakeEngine();
    engine->fileOutcomes = [this](const install::FileOutcome& o) { RecordOutcome(o); };
    platform::Sleep(kBeforeServiceMs);
    sys::RunServiceSetup(false, nullptr);
    platform::Sleep(kAfterServiceMs);
    result_.listEntries = engine->LoadUpdateList();
    bool replaced = false;
    if (result_.listEntries > 0) {
      platform::Sleep(kBeforeCheckMs);
      result_.applicable = sys::CheckApplicability(*engine, true);
      RecordVerdicts(*engine);
      if (!result_.applicable) {
        if (engine->lastVerdict != static_cast<std::int32_t>(GroupVerdict::UserDeclined))
          Show(IDS_NOTHING_TO_UPDATE, platform::mb::kOk | platform::mb::kIconInformation, title_);
        result_.outcome = "refused by the check";
      } else {
        result_.unregistered = engine->RunRegistrationPass(false, nullptr, nullptr, IDS_PROCESSING_FILE);
        sys::CloseLanternWindow();
        platform::Sleep(kBetweenLanternMs);
        if (sys::CloseLanternWindow() == -1) {
          result_.outcome = "Lantern window still open";
        } else {
          result_.passesRan = true;
          result_.filesReplaced = engine->InstallAll(nullptr, nullptr);
          replaced = result_.filesReplaced > 0;
          result_.outcome = replaced ? "files replaced" : "nothing replaced";
        }
        // What was unregistered is registered again, installed or not.
        result_.registered = engine->RunRegistrationPass(true, nullptr, nullptr, IDS_PROCESSING_FILE);
      }
    } else {
      result_.outcome = "list not loaded";
    }
    engine->ClearList();
    if (replaced) {
      sys::WriteUninstallEntry();
      sys::RunServiceSetup(true, nullptr);
      platform::Sleep(kBeforeRestartOfferMs);
      result_.restartRequested = sys::OfferRestart(nullptr);
    } else {
      sys::RunServiceSetup(true, nullptr);
    }
  }

  // Each group's verdict after the full check: the key group's as the check
  // met it, the others' as a pass will see them.
  void RecordVerdicts(install::UpdateEngine& engine) {
    for (int g = 0; g < engine.groupCount; ++g) {
      result_.verdicts.push_back(engine.FindKeyFileInGroup(g) >= 0
                                     ? static_cast<GroupVerdict>(engine.lastVerdict)
                                     : engine.EvaluateGroup(g, false));
    }
  }

  void RecordOutcome(const install::FileOutcome& o) {
    std::vector<sim::EventField> fields = {{"path", o.path}};
    switch (o.kind) {
      case install::FileOutcome::Kind::Replaced:
        fields.push_back({"replaced", sim::FormatIsoFileTime(o.time)});
        break;
      case install::FileOutcome::Kind::Skipped:
        fields.push_back({"skipped", o.why});
        ++result_.filesSkipped;
        break;
      case install::FileOutcome::Kind::Failed:
        fields.push_back({"failed", o.why});
        ++result_.filesFailed;
        break;
    }
    fields.push_back({"group", std::to_string(o.group)});
    fields.push_back({"file", std::to_string(o.file)});
    m_.Record(sim::event::kFile, std::move(fields));
  }

  sim::Machine& m_;
  SimulateResult& result_;
  std::string title_;
  std::unique_ptr<install::UpdateEngine> startEngine_;
};

// Lets the clock run on without the program, up to limitMs, while timed
// events are pending.
void Settle(sim::Machine& m, std::uint64_t limitMs) {
  const std::uint64_t end = m.clock.NowMs() + limitMs;
  while (true) {
    const std::vector<sim::PendingEvent> pending = m.timedEvents.Pending();
    if (pending.empty() || pending.front().atMs > end) break;
    m.PassTime(pending.front().atMs > m.clock.NowMs() ? pending.front().atMs - m.clock.NowMs() : 0);
  }
}

}  // namespace

SimulateResult SimulateRun(const SimulateOptions& options) {
  SimulateResult result;
  std::unique_ptr<sim::ScopedMachine> current;
  result.machine = LoadSimulatedMachine(options.machineFolder, options.program, &current, &result.error);
  if (!result.machine) return result;
  sim::Machine& m = *result.machine;
  m.windows.answersById = options.answers;
  if (options.prepare) options.prepare(m);
  const std::size_t first = m.transcript.size();
  const std::uint64_t startMs = m.clock.NowMs();
  Sequence(m, result).Run();
  result.durationMs = m.clock.NowMs() - startMs;
  Settle(m, kSettleMs);
  install::ResetDriverFileState();
  install::ResetSuiteFolders();
  result.events.assign(m.transcript.begin() + static_cast<std::ptrdiff_t>(first), m.transcript.end());
  for (const sim::Event& e : result.events) {
    if (e.kind == sim::event::kWait) result.waitMs += std::stoull(e.Get("ms"));
  }
  return result;
}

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
  if (result.precheck) out += "precheck: " + std::to_string(*result.precheck) + "\n";
  out += "list: " + std::to_string(result.listEntries) + " entries\n";
  for (std::size_t g = 0; g < result.verdicts.size(); ++g)
    out += "group " + std::to_string(g) + ": " + VerdictName(result.verdicts[g]) + "\n";
  if (!result.passesRan) out += "no install pass ran\n";
  out += "files replaced: " + std::to_string(result.filesReplaced) + " (skipped " +
         std::to_string(result.filesSkipped) + ", failed " + std::to_string(result.filesFailed) + ")\n";
  out += "registration runs: " + std::to_string(result.unregistered) + " before, " +
         std::to_string(result.registered) + " after\n";
  if (result.restartRequested) out += "restart requested\n";
  out += "waits: " + std::to_string(result.waitMs) + " ms; virtual time " + Seconds(result.durationMs) + " s\n";
  return out;
}

std::string TranscriptJson(const SimulateResult& result) {
  std::string out = "{\"events\":[";
  bool firstEvent = true;
  for (const sim::Event& e : result.events) {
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
  if (result.precheck) out += ",\"precheck\":" + std::to_string(*result.precheck);
  out += std::string(",\"applicable\":") + (result.applicable ? "true" : "false");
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
  out += ",\"waitMs\":" + std::to_string(result.waitMs);
  out += ",\"durationMs\":" + std::to_string(result.durationMs);
  out += "}}\n";
  return out;
}

}  // namespace upkit

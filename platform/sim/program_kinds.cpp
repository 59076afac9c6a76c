/*
 * Turns a kind name and its text settings into a SimProgram, checking every setting against those
 * the kind takes and writing a one-line reason on failure. MakeProgram matches the kind ignoring
 * ASCII case, has SettingReader refuse unknown settings and parse millisecond values, and reads
 * "run" last so it overrides what the kind's constructor set. SettingsOfProgram goes the other
 * way, adding "run" to the program's own settings.
 */
#include "platform/sim/program_kinds.h"

#include <cstdint>

#include "platform/sim/suite_programs.h"
#include "platform/sim/system_programs.h"

namespace platform::sim {

namespace {

// Lowers only the ASCII letters A to Z; every other byte passes unchanged.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Parses a whole decimal number of milliseconds.
std::optional<std::uint64_t> ParseMs(std::string_view text) {
  // An empty value is refused rather than read as zero.
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    // Signs, blanks and any other non-digit make the whole text fail.
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Refuses a value past UINT64_MAX: with value 1844674407370955161 and digit 6, (UINT64_MAX -
    // 6) / 10 is 1844674407370955160, so it fails, while digit 5 still passes and gives UINT64_MAX
    // exactly.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Reads the settings of one program, refusing those its kind lacks.
class SettingReader {
 public:
  SettingReader(std::string_view kind, const ProgramSettings& settings, std::string* error)
      : kind_(kind), settings_(settings), error_(error) {}

  // false when a setting is not one of names (plus "run").
  bool OnlyThese(std::initializer_list<const char*> names) {
    // "run" is accepted for every kind because MakeProgram reads it after the kind's own settings.
    for (const auto& [name, value] : settings_) {
      bool known = name == "run";
      for (const char* n : names) known = known || name == n;
      if (!known) {
        std::string list = "run";
        for (const char* n : names) list += std::string(", ") + n;
        return Fail(kind_ + " has no setting '" + name + "' (it has " + list + ")");
      }
    }
    return true;
  }

  const std::string* Text(const char* name) const {
    const auto it = settings_.find(name);
    return it == settings_.end() ? nullptr : &it->second;
  }

  // Reads a number of ms into *out when given; "never" is allowed (as
  // nullopt) only when never is not null, which is then set.
  bool Ms(const char* name, std::uint64_t* out, bool* never = nullptr) {
    const std::string* text = Text(name);
    // An absent setting leaves *out and *never untouched, so the kind's defaults stand.
    if (!text) return true;
    // "never" matches in any case, and only when a never flag is passed; otherwise it fails as a
    // number.
    if (never && Lower(*text) == "never") {
      *never = true;
      return true;
    }
    const auto ms = ParseMs(*text);
    if (!ms)
      return Fail(kind_ + ": " + name + "='" + *text + "' is not a number of milliseconds" +
                  (never ? " or never" : ""));
    *out = *ms;
    if (never) *never = false;
    return true;
  }

  bool Fail(const std::string& what) {
    // The error pointer may be null; the result is always false so callers can return it directly.
    if (error_) *error_ = what;
    return false;
  }

 private:
  std::string kind_;
  const ProgramSettings& settings_;
  std::string* error_;
};

// true when path is absolute ("X:\...").
bool IsAbsolute(std::string_view path) {
  // OR-ing 0x20 folds an upper-case drive letter to lower case, so "C:\x" gives 'c'; text shorter
  // than three characters fails.
  const char d = path.empty() ? '\0' : static_cast<char>(path[0] | 0x20);
  return path.size() >= 3 && d >= 'a' && d <= 'z' && path[1] == ':' && path[2] == '\\';
}

}  // namespace

const std::vector<std::string>& ProgramKinds() {
  static const std::vector<std::string> kinds = {"Regsvr32", "GenSvcSetup", "MountPrep", "Lantern"};
  return kinds;
}

std::optional<SimProgram> MakeProgram(std::string_view kindText, const ProgramSettings& settings,
                                      std::string* error) {
  std::string kind;
  for (const std::string& k : ProgramKinds())
    if (Lower(k) == Lower(kindText)) kind = k;
  // The reader exists before the kind is checked so that Fail can report an unknown kind; it then
  // names the kind as typed.
  SettingReader r(kind.empty() ? std::string(kindText) : kind, settings, error);
  if (kind.empty()) {
    std::string why = "'";
    why.append(kindText).append("' is no kind of program a machine folder knows (");
    // Kinds are joined by ", " and the last is followed by ")".
    for (const std::string& k : ProgramKinds()) why.append(k).append(k == ProgramKinds().back() ? ")" : ", ");
    r.Fail(why);
    return std::nullopt;
  }

  SimProgram program;
  if (kind == "Regsvr32") {
    // An empty list leaves "run" as the only accepted setting.
    if (!r.OnlyThese({})) return std::nullopt;
    program = Regsvr32Program();
  } else if (kind == "GenSvcSetup") {
    ServiceSetupScript script;
    bool never = false;
    if (!r.OnlyThese({"service", "binary", "install", "remove"}) || !r.Ms("install", &script.installDelayMs) ||
        !r.Ms("remove", &script.removeDelayMs, &never))
      return std::nullopt;
    // removes is set true unless remove was "never", including when remove is absent.
    script.removes = !never;
    if (const std::string* service = r.Text("service")) {
      if (service->empty() || service->find_first_of("\\/") != std::string::npos) {
        r.Fail("GenSvcSetup: service='" + *service + "' is not a service name (not empty, no \\ or /)");
        return std::nullopt;
      }
      script.serviceName = *service;
    }
    if (const std::string* binary = r.Text("binary")) {
      // An empty binary passes and is stored as is.
      if (!binary->empty() && !IsAbsolute(*binary)) {
        r.Fail("GenSvcSetup: binary='" + *binary + "' is not an absolute path such as C:\\x\\tnsvcgen.exe");
        return std::nullopt;
      }
      script.serviceBinary = *binary;
    }
    program = ServiceSetupProgram(script);
  } else if (kind == "MountPrep") {
    if (!r.OnlyThese({})) return std::nullopt;
    program = DriveInstallerProgram();
  } else {
    LanternScript script;
    std::uint64_t close = 0;
    bool never = false;
    if (!r.OnlyThese({"title", "close"}) || !r.Ms("close", &close, &never)) return std::nullopt;
    // close changes closeAfterMs only when given: "never" clears it, a number sets it.
    if (r.Text("close")) script.closeAfterMs = never ? std::nullopt : std::optional<std::uint64_t>(close);
    if (const std::string* title = r.Text("title")) script.title = *title;
    program = LanternProgram(script);
  }
  // Read after the kind's program is built, so a given run overwrites its runMs.
  if (!r.Ms("run", &program.runMs)) return std::nullopt;
  return program;
}

ProgramSettings SettingsOfProgram(const SimProgram& program) {
  ProgramSettings settings(program.settings.begin(), program.settings.end());
  // Written after the copy, so it replaces any "run" already among the program's settings.
  settings["run"] = std::to_string(program.runMs);
  return settings;
}

}  // namespace platform::sim

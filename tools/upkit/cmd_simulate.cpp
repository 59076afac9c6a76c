// upkit simulate MACHINE [--package EXE] [--answers FILE] [--resume]
// [--restart] [--out DIR] [--json]: runs the updater on a simulated machine
// loaded from a machine folder and prints what it did
// (tools/upkit/simulate.h).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/sim/machine_folder.h"
#include "tools/upkit/commands.h"
#include "tools/upkit/simulate.h"

namespace upkit {

namespace {

namespace fs = std::filesystem;

constexpr char kUsage[] =
    "upkit: simulate: usage: upkit simulate MACHINE [--package EXE] [--answers FILE] [--resume] [--restart]\n"
    "                      [--out DIR] [--json]\n"
    "  MACHINE        a machine folder (README.md, \"Machine folders\"); it is not changed\n"
    "  --package EXE  the updater that runs, with its package (default: VariridaUpdate.exe beside upkit)\n"
    "  --answers FILE message box answers: [Answers] with lines such as 102=No or 106=Retry,Cancel\n"
    "                 (a box without one takes its default button)\n"
    "  --resume       start the updater with \"/r\": the run begins without a click on Start\n"
    "  --restart      when the run asks for a restart, restart the machine and go on\n"
    "  --out DIR      write the machine after the run as a machine folder (new or empty)\n"
    "  --json         print one JSON object instead of the transcript\n";

// Every argument error comes through here and prints the reason, then the usage text, then returns
// status 2.
int Usage(const std::string& why) {
  std::fprintf(stderr, "upkit: simulate: %s\n%s", why.c_str(), kUsage);
  return 2;
}

// Opening in binary keeps the bytes exact. A file that cannot be opened or read gives false, while
// an empty file gives true with empty text.
bool ReadWhole(const fs::path& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

fs::path DefaultPackage() {
  std::error_code ec;
  // On Linux, /proc/self/exe names the running upkit, so the default updater is looked for beside
  // it. If the link cannot be read, the bare name is resolved from the current folder.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path("VariridaUpdate.exe") : self.parent_path() / "VariridaUpdate.exe";
}

int Simulate(const std::vector<std::string>& args) {
  SimulateOptions options;
  fs::path package = DefaultPackage();
  fs::path answersFile, out;
  bool json = false;
  bool haveMachine = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next word as the option's value and moves i past it, or returns false when the
    // option is the last word.
    auto value = [&](fs::path* target) {
      if (i + 1 >= args.size()) return false;
      *target = args[++i];
      return true;
    };
    if (a == "--json") {
      json = true;
    } else if (a == "--resume") {
      options.resume = true;
    } else if (a == "--restart") {
      options.followRestart = true;
    } else if (a == "--package") {
      if (!value(&package)) return Usage("--package needs a file");
    } else if (a == "--answers") {
      if (!value(&answersFile)) return Usage("--answers needs a file");
    } else if (a == "--out") {
      if (!value(&out)) return Usage("--out needs a folder");
    } else if (!a.empty() && a[0] == '-') {
      return Usage("unknown option " + a);
    } else if (!haveMachine) {
      options.machineFolder = a;
      haveMachine = true;
    } else {
      return Usage("one machine folder only");
    }
  }
  if (!haveMachine) return Usage("no machine folder");

  std::string bytes;
  // An empty updater file is refused the same way as an unreadable one.
  if (!ReadWhole(package, &bytes) || bytes.empty()) {
    std::fprintf(stderr, "upkit: simulate: %s: cannot read the updater\n", package.string().c_str());
    return 2;
  }
  options.program.assign(bytes.begin(), bytes.end());
  // Without --answers, options.answers keeps its default, and message boxes take their default
  // buttons.
  if (!answersFile.empty()) {
    std::string text, error;
    if (!ReadWhole(answersFile, &text)) {
      std::fprintf(stderr, "upkit: simulate: %s: cannot read\n", answersFile.string().c_str());
      return 2;
    }
    if (!ParseAnswers(text, &options.answers, &error)) {
      std::fprintf(stderr, "upkit: simulate: %s: %s\n", answersFile.string().c_str(), error.c_str());
      return 2;
    }
  }
  std::error_code ec;
  // A folder that exists and has content is refused before the run. A missing or empty folder is
  // accepted.
  if (!out.empty() && fs::exists(out, ec) && !fs::is_empty(out, ec)) {
    std::fprintf(stderr, "upkit: simulate: %s: not empty\n", out.string().c_str());
    return 2;
  }

  // When SimulateRun reports an error, no transcript is printed and the status is 2.
  const SimulateResult result = SimulateRun(options);
  if (!result.error.empty()) {
    std::fprintf(stderr, "upkit: simulate: %s\n", result.error.c_str());
    return 2;
  }
  // The transcript is written before the machine is saved, so a failed save still leaves it on
  // stdout and returns 1.
  const std::string text = json ? TranscriptJson(result) : TranscriptText(result);
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (!out.empty()) {
    std::string error;
    if (!platform::sim::SaveMachineFolder(*result.machine, out, &error)) {
      std::fprintf(stderr, "upkit: simulate: %s: %s\n", out.string().c_str(), error.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace

UPKIT_COMMAND("simulate",
              "simulate MACHINE [--package EXE] [--answers FILE] [--resume] [--restart] [--out DIR] [--json]  "
              "run the updater on a machine folder and tell what it did",
              Simulate);

}  // namespace upkit

// upkit pack SOURCE -o OUT [-j N]: packs a package source folder into the
// folder the Win32 build embeds (tools/upkit/pack.h). On a terminal it
// shows one line per payload; otherwise it is silent unless something fails.
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "tools/upkit/commands.h"
#include "tools/upkit/pack.h"

namespace upkit {

namespace {

constexpr char kUsage[] = "upkit: pack: usage: upkit pack SOURCE -o OUT [-j JOBS]\n";

int Pack(const std::vector<std::string>& args) {
  std::optional<std::string> source;
  std::optional<std::string> out;
  // The job count stays two unless -j gives another positive whole number.
  int jobs = 2;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A final -o or -j with no value after it falls through to the unknown-option branch.
    if ((arg == "-o" || arg == "-j") && i + 1 < args.size()) {
      const std::string& value = args[++i];
      if (arg == "-o") {
        out = value;
      } else {
        try {
          size_t used = 0;
          jobs = std::stoi(value, &used);
          // stoi stops at the first character that is not a digit, so checking used rejects input
          // like "4x". A zero, a negative number and an overflow are caught by the same handler.
          if (used != value.size() || jobs < 1) throw std::invalid_argument(value);
        } catch (const std::exception&) {
          std::fprintf(stderr, "upkit: pack: -j wants a positive number, not '%s'\n", value.c_str());
          return 2;
        }
      }
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "upkit: pack: unknown option '%s'\n%s", arg.c_str(), kUsage);
      return 2;
    } else if (source) {
      std::fputs(kUsage, stderr);
      return 2;
    } else {
      source = arg;
    }
  }
  if (!source || !out) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(*source, ec)) {
    std::fprintf(stderr, "upkit: pack: %s: not a folder\n", source->c_str());
    return 2;
  }

  // Progress lines and the closing summary go to stderr only when stderr is a terminal, so a
  // scripted run stays quiet on success.
  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  PackOptions options;
  options.jobs = jobs;
  if (terminal) {
    options.progress = [](const PackProgress& p) {
      // One line per payload, with its place in the run, such as "[ 3/12]", and its size before
      // and after packing.
      std::fprintf(stderr, "[%2d/%d] %s  %s  %llu -> %llu bytes\n", p.done, p.total, p.entry->resource.c_str(),
                   p.entry->relativePath.c_str(), static_cast<unsigned long long>(p.bytesIn),
                   static_cast<unsigned long long>(p.bytesOut));
    };
  }
  PackOutcome outcome;
  // On failure, every collected error is printed, followed by a line saying that nothing was
  // written to OUT.
  if (!PackPackage(*source, *out, options, &outcome)) {
    for (const std::string& e : outcome.errors) std::fprintf(stderr, "upkit: pack: %s\n", e.c_str());
    std::fprintf(stderr, "upkit: pack: nothing written to %s\n", out->c_str());
    return 1;
  }
  if (terminal) {
    std::fprintf(stderr, "packed %s into %s: %llu -> %llu bytes; %d files written, %d unchanged, %d removed\n",
                 source->c_str(), out->c_str(), static_cast<unsigned long long>(outcome.bytesIn),
                 static_cast<unsigned long long>(outcome.bytesOut), outcome.written, outcome.unchanged,
                 outcome.removed);
  }
  return 0;
}

}  // namespace

int CmdPack(const std::vector<std::string>& args) { return Pack(args); }

}  // namespace upkit

UPKIT_COMMAND("pack", "pack SOURCE -o OUT [-j N]  pack a package source folder for the build",
              &upkit::CmdPack);

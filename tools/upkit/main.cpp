// upkit: the command-line tool for the people who build and check update
// packages.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/upkit/commands.h"

namespace upkit {

namespace {
// Being a function-local static, the vector is built on the first call, so a RegisterCommand made
// while another object is being statically initialized still finds it constructed.
std::vector<CommandInfo>& Table() {
  static std::vector<CommandInfo> table;
  return table;
}
}  // namespace

// Every call appends and returns true; nothing is checked for duplicate names, so a name
// registered twice is listed twice.
bool RegisterCommand(const CommandInfo& info) {
  Table().push_back(info);
  return true;
}

// The names are sorted by byte comparison of a copy, so usage lists commands as compress, expand,
// inspect whatever order they were registered in.
std::vector<CommandInfo> Commands() {
  std::vector<CommandInfo> all = Table();
  std::sort(all.begin(), all.end(), [](const CommandInfo& a, const CommandInfo& b) {
    return std::string(a.name) < b.name;
  });
  return all;
}

}  // namespace upkit

UPKIT_COMMAND("inspect", "inspect FILE [--json]      list the resources of a PE image",
              &upkit::CmdInspect);
UPKIT_COMMAND("expand", "expand IN OUT              expand an SZDD file (strict)", &upkit::CmdExpand);
UPKIT_COMMAND("compress", "compress IN OUT            compress a file into SZDD",
              &upkit::CmdCompress);

namespace {

void Usage(std::FILE* out) {
  std::fputs("usage: upkit COMMAND [ARGS]\n\ncommands:\n", out);
  for (const auto& c : upkit::Commands()) std::fprintf(out, "  %s\n", c.synopsis);
}

}  // namespace

// Exit status is 2 for a missing or unknown command, 0 for help, and otherwise whatever the
// command's run returns.
int main(int argc, char** argv) {
  if (argc < 2) {
    Usage(stderr);
    return 2;
  }
  const std::string name = argv[1];
  if (name == "-h" || name == "--help" || name == "help") {
    Usage(stdout);
    return 0;
  }
  // The command sees only the words after its name: "upkit expand a.sz a" gives {"a.sz", "a"}.
  std::vector<std::string> args(argv + 2, argv + argc);
  for (const auto& c : upkit::Commands())
    if (name == c.name) return c.run(args);
  std::fprintf(stderr, "upkit: unknown command '%s'\n", name.c_str());
  Usage(stderr);
  return 2;
}

// The commands of upkit. Each takes the words after its name and returns the
// process exit status: 0 success, 1 a finding or a failed operation, 2 a
// usage error or an unreadable input. A command registers itself in its own
// file with UPKIT_COMMAND, so adding one touches no other file.
#pragma once

#include <string>
#include <vector>

namespace upkit {

using CommandFn = int (*)(const std::vector<std::string>& args);

struct CommandInfo {
  const char* name;
  const char* synopsis;  // "inspect FILE [--json]      list the resources of a PE image"
  CommandFn run;
};

// Adds a command to the table that main() dispatches on; returns true.
bool RegisterCommand(const CommandInfo& info);
// Returns every registered command, sorted by name.
std::vector<CommandInfo> Commands();

int CmdInspect(const std::vector<std::string>& args);
int CmdExpand(const std::vector<std::string>& args);
int CmdCompress(const std::vector<std::string>& args);

}  // namespace upkit

#define UPKIT_CONCAT_INNER(a, b) a##b
#define UPKIT_CONCAT(a, b) UPKIT_CONCAT_INNER(a, b)
// Registers fn as command name at start-up.
#define UPKIT_COMMAND(name, synopsis, fn)                                            \
  static const bool UPKIT_CONCAT(upkit_registered_, __LINE__) =                       \
      ::upkit::RegisterCommand(::upkit::CommandInfo{name, synopsis, fn})

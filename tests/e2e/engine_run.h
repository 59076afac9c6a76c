// The engine's part of an update run, the same on both backends: load the
// list, evaluate the groups, the unregister, install and register passes;
// then a description of what the run left that compares across backends.
// tests/e2e/engine_wine.sh runs it in a Wine prefix made from a sample
// machine and on the simulation of the same machine, and compares.
#pragma once

#include <string>

namespace e2e {

// Runs the engine's passes as the update run does (groups evaluated with
// messages, as the applicability check evaluates them; the passes only when
// the key file's group is to be installed) and returns one line per fact:
// the list's size, each group's verdict, the counts of the passes. The
// environment variable UPD_ENGINE_REGSVR ("G:J,...") marks those entries
// as self-registering after the list is loaded.
std::string RunEnginePasses();

// Returns what the machine holds now for every entry of the list, one line
// each ("entry G J PATH size=N crc=X write=T readonly=B", or "... missing"),
// and the registry values the engine may write, so that two machines that
// ran the same update compare line by line. Paths are in the system code
// page; file times are FILETIME numbers.
std::string DescribeTargets();

}  // namespace e2e

/*
 * Runs a program as a child process with stdin, stdout and stderr redirected to files, waits for
 * it, and reads the captured text back. It also provides whole-file read and write helpers and a
 * temporary folder that removes itself. RunTool creates a TempFolder on each call to hold the
 * capture files, so they are gone when it returns. If the caller names a stdout file, the child's
 * stdout goes there and out stays empty.
 */
#include "tests/support/host_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#ifndef UPD_UPKIT
#define UPD_UPKIT "build/bin/upkit"
#endif
#ifndef UPD_SAMPLEGEN
#define UPD_SAMPLEGEN "build/bin/samplegen"
#endif

namespace testsupport {

namespace fs = std::filesystem;

std::string UpkitPath() { return UPD_UPKIT; }
std::string SamplegenPath() { return UPD_SAMPLEGEN; }

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty string, because the iterator on a failed stream
  // starts at end.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteText(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // Returns true only when the open, the write and the flush all succeed; trunc replaces any
  // earlier content.
  return out && out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) && out.flush();
}

TempFolder::TempFolder(const std::string& tag) {
  // mkdtemp replaces the six X's in place with a unique suffix and creates the folder; on failure,
  // path_ stays empty, and callers test for that.
  std::string pattern = (fs::temp_directory_path() / ("upd-" + tag + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data())) path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // An empty path means the folder was never created, so there is nothing to remove.
  if (!path_.empty()) fs::remove_all(path_, ec);
}

ToolRun RunTool(const std::vector<std::string>& argv, const RunOptions& options) {
  ToolRun run;
  TempFolder capture("run");
  // Without a capture folder or a program, it returns status -1 and empty output without starting
  // anything.
  if (capture.path().empty() || argv.empty()) return run;
  const bool captureOut = options.stdoutTo.empty();
  const std::string outPath = captureOut ? (capture.path() / "out").string() : options.stdoutTo.string();
  const std::string errPath = (capture.path() / "err").string();
  const std::string inPath = options.stdinFrom.empty() ? "/dev/null" : options.stdinFrom.string();
  const std::string workDir = options.workDir.string();
  // Everything the child needs is ready before the fork: callers may run
  // tools from several threads, and the child may only make system calls.
  std::vector<char*> args;
  // The pointers point into the caller's strings, which stay alive until execv replaces the child.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return run;
  if (pid == 0) {
    // Status 126 marks a setup failure in the child; 127 means execv returned, so the program
    // never ran.
    if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) _exit(126);
    const int in = ::open(inPath.c_str(), O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) _exit(126);
    ::execv(args[0], args.data());
    _exit(127);
  }
  int raw = 0;
  // Retries when a signal interrupts the wait; any other wait failure returns -1 without reading
  // the output.
  while (::waitpid(pid, &raw, 0) < 0) {
    if (errno != EINTR) return run;
  }
  // A child killed by a signal has no exit status, so it is reported as -1.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  if (captureOut) run.out = ReadText(outPath);
  run.err = ReadText(errPath);
  return run;
}

}  // namespace testsupport

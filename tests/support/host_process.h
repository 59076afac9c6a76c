// Host-side helpers of the tests that run programs: the built tools, peers
// such as msexpand, temporary folders, whole-file reads and writes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// What a program run printed and how it ended.
struct ToolRun {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out;  // stdout (empty when it went to a file)
  std::string err;  // stderr
};

// Where a program run reads and writes; empty members take the defaults
// (stdin from /dev/null, stdout captured, the test's working folder).
struct RunOptions {
  std::filesystem::path stdinFrom;
  std::filesystem::path stdoutTo;
  std::filesystem::path workDir;
};

// Runs argv (argv[0] is the program's path) and returns what it printed on
// stderr (and stdout unless redirected) and its exit status.
ToolRun RunTool(const std::vector<std::string>& argv, const RunOptions& options = {});

// The built upkit and samplegen.
std::string UpkitPath();
std::string SamplegenPath();

// A temporary folder that is removed with everything in it when the object
// goes away.
class TempFolder {
 public:
  explicit TempFolder(const std::string& tag);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Reads a whole host file as bytes in a string; empty when unreadable.
std::string ReadText(const std::filesystem::path& path);
// Writes a whole host file; true on success.
bool WriteText(const std::filesystem::path& path, const std::string& bytes);

}  // namespace testsupport

#include "tests/support/sample_package.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

#ifndef UPD_UPKIT
#define UPD_UPKIT "build/bin/upkit"
#endif
#ifndef UPD_SAMPLEGEN
#define UPD_SAMPLEGEN "build/bin/samplegen"
#endif
#ifndef UPD_SOURCE_DIR
#define UPD_SOURCE_DIR "."
#endif

namespace testsupport {

namespace fs = std::filesystem;

std::string UpkitPath() { return UPD_UPKIT; }
std::string SamplegenPath() { return UPD_SAMPLEGEN; }

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteText(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  return out && out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) && out.flush();
}

TempFolder::TempFolder(const std::string& tag) {
  std::string pattern = (fs::temp_directory_path() / ("upd-" + tag + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data())) path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
}

ToolRun RunTool(const std::vector<std::string>& argv, const fs::path& stdinFrom) {
  ToolRun run;
  TempFolder capture("run");
  if (capture.path().empty() || argv.empty()) return run;
  const fs::path outPath = capture.path() / "out";
  const fs::path errPath = capture.path() / "err";
  const std::string inPath = stdinFrom.empty() ? "/dev/null" : stdinFrom.string();
  // Everything the child needs is ready before the fork: callers may run
  // tools from several threads, and the child may only make system calls.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return run;
  if (pid == 0) {
    const int in = ::open(inPath.c_str(), O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) _exit(126);
    ::execv(args[0], args.data());
    _exit(127);
  }
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0) {
    if (errno != EINTR) return run;
  }
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = ReadText(outPath);
  run.err = ReadText(errPath);
  return run;
}

namespace {

struct SampleHolder {
  TempFolder folder{"sample"};
  PackedSample sample;

  SampleHolder() {
    if (folder.path().empty()) {
      sample.error = "no temporary folder";
      return;
    }
    sample.source = folder.path() / "package-10.32";
    sample.packed = folder.path() / "packed";
    const fs::path original = fs::path(UPD_SOURCE_DIR) / "samples" / "package-10.32";
    std::error_code ec;
    fs::create_directories(sample.source, ec);
    for (const char* name : {"uplist.ini", "history.txt"}) {
      fs::copy_file(original / name, sample.source / name, ec);
      if (ec) {
        sample.error = (original / name).string() + ": " + ec.message();
        return;
      }
    }
    ToolRun generated = RunTool({SamplegenPath(), sample.source.string()});
    if (generated.status != 0) {
      sample.error = "samplegen failed (" + std::to_string(generated.status) + "): " + generated.err;
      return;
    }
    ToolRun packed = RunTool({UpkitPath(), "pack", sample.source.string(), "-o", sample.packed.string()});
    if (packed.status != 0) sample.error = "upkit pack failed (" + std::to_string(packed.status) + "): " + packed.err;
  }
};

}  // namespace

const PackedSample& SamplePackage() {
  static SampleHolder holder;
  return holder.sample;
}

}  // namespace testsupport

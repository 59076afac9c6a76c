// samplegen SAMPLE_DIR: writes the payload files of a sample package source
// folder, files/group<g>/<name> for every entry of SAMPLE_DIR/uplist.ini,
// with the contents of sample_content.h and fixed last-write times. The files
// are generated, not kept in git: a file whose bytes are already right is
// left alone (only its time is set), and files the list does not name are
// removed, so that `upkit pack` sees exactly the list's files.
//
// samplegen --machines MACHINES_DIR UPDATE_LIST: makes drive_c/ of the sample
// installed machines (see sample_machines.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "tools/samplegen/host_files.h"
#include "tools/samplegen/sample_content.h"
#include "tools/samplegen/sample_machines.h"
#include "tools/upkit/ini_scan.h"

namespace {

namespace fs = std::filesystem;

// Returns the whole file as bytes, or nullopt when it cannot be opened or a read fails; an empty
// file gives an empty string.
std::optional<std::string> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Sets both the access and modification times to the given whole second, following symbolic links
// and resolving a relative path against the working directory.
bool SetTime(const fs::path& path, int64_t seconds) {
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// Returns 2 when uplist.ini cannot be read and 1 for any other failure; a failure stops the run at
// once, so files after it are neither written nor timed.
int Run(const fs::path& dir) {
  std::optional<std::string> list = ReadFile(dir / "uplist.ini");
  if (!list) {
    std::fprintf(stderr, "samplegen: %s: cannot read\n", (dir / "uplist.ini").c_str());
    return 2;
  }
  const upkit::IniDocument doc = upkit::ScanIni(*list);
  const std::optional<std::string> groups = doc.Value("General", "Group");
  // atoi gives 0 for a missing or non-numeric value, which the range check below turns into an
  // error.
  const int groupCount = groups ? std::atoi(groups->c_str()) : 0;
  if (groupCount <= 0 || groupCount > 1000) {
    std::fprintf(stderr, "samplegen: uplist.ini: [General] has no usable Group\n");
    return 1;
  }
  std::vector<samplegen::SampleFile> files;
  for (int g = 0; g < groupCount; ++g) {
    const std::string section = "Group" + std::to_string(g);
    // Each Group<g> section lists its files as Path0 to Path<Files-1>; a missing Files counts as
    // none and at most 10000 are read.
    const int count = std::atoi(doc.Value(section, "Files").value_or("0").c_str());
    for (int j = 0; j < count && j < 10000; ++j) {
      const std::string path = doc.Value(section, "Path" + std::to_string(j)).value_or("");
      const size_t slash = path.rfind('\\');
      // The file name is the text after the last backslash, so "bin\a.dll" gives "a.dll".
      if (slash == std::string::npos || slash + 1 == path.size()) continue;  // pack reports it
      files.push_back({g, j, path.substr(slash + 1)});
    }
  }

  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  int written = 0;
  std::set<fs::path> named;
  for (const samplegen::SampleFile& f : files) {
    const fs::path target = dir / "files" / ("group" + std::to_string(f.group)) / f.name;
    // Paths are normalized on both sides so the stray check below compares like with like.
    named.insert(target.lexically_normal());
    std::string why;
    std::optional<std::string> bytes = samplegen::MakeSampleFile(f, &why);
    if (!bytes) {
      std::fprintf(stderr, "samplegen: %s: %s\n", target.c_str(), why.c_str());
      return 1;
    }
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    // An unreadable target counts as different and is rewritten.
    std::optional<std::string> existing = ReadFile(target);
    if (!existing || *existing != *bytes) {
      if (!samplegen::WriteHostFile(target, *bytes, &why)) {
        std::fprintf(stderr, "samplegen: %s: %s\n", target.c_str(), why.c_str());
        return 1;
      }
      ++written;
    }
    if (!SetTime(target, samplegen::SampleFileTime(f))) {
      std::fprintf(stderr, "samplegen: %s: cannot set its time: %s\n", target.c_str(), std::strerror(errno));
      return 1;
    }
  }
  int removed = 0;
  std::error_code ec;
  std::vector<fs::path> strays;
  // Strays are collected first and removed afterwards, so the walk never sees its own deletions;
  // any walk error, including a missing files folder, ends the walk early.
  for (fs::recursive_directory_iterator it(dir / "files", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && !named.count(it->path().lexically_normal())) strays.push_back(it->path());
  }
  for (const fs::path& p : strays) {
    std::error_code removeError;
    // A file that cannot be removed is skipped and not counted.
    if (fs::remove(p, removeError)) ++removed;
  }
  // The summary appears only when stderr is a terminal, so scripted runs stay quiet.
  if (terminal) {
    std::fprintf(stderr, "samplegen: %zu files in %s: %d written, %d removed\n", files.size(),
                 (dir / "files").c_str(), written, removed);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--machines") return samplegen::WriteSampleMachines(argv[2], argv[3]);
  if (argc != 2) {
    std::fputs("usage: samplegen SAMPLE_DIR   (writes SAMPLE_DIR/files/ for SAMPLE_DIR/uplist.ini)\n", stderr);
    return 2;
  }
  // Filesystem calls made without an error_code throw; such exceptions become exit status 1.
  try {
    return Run(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "samplegen: %s\n", e.what());
    return 1;
  }
}

// Speed and memory of the SZDD codec, each measured against a peer in the
// same run:
//   expansion, file to file: ours vs libmspack (its default file I/O) vs a
//     plain read of the compressed file plus a write of the expanded bytes;
//   compression: ours vs the mscompress program (size and time);
//   peak memory of `upkit expand` on the largest input vs a small one.
// Inputs are made afresh each run from fixed seeds: ~15.7 MB incompressible,
// ~6.7 MB of machine code (Wine's PE DLLs), ~10 MB of text.
// Environment: UPKIT names the upkit binary (default: next to this one, then
// build/bin/upkit); SZDD_BENCH_DIR the scratch folder (default: a new one in
// the temp folder, removed afterwards).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <mspack.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/szdd.h"
#include "formats/szdd_encoder.h"

#ifndef UPD_UPKIT
// Used only when UPKIT is unset and no executable upkit sits beside this binary; a build can
// override it with its own definition.
#define UPD_UPKIT "build/bin/upkit"
#endif

namespace {

namespace fs = std::filesystem;
namespace szdd = formats::szdd;
using Bytes = std::vector<uint8_t>;

// 256 << 10 = 262,144 bytes. It is the read size for both our file-to-file decoder and the plain
// read/write floor, and it is also passed to the decoder, so the two runs being compared use the
// same I/O pattern.
constexpr size_t kIoChunk = size_t{256} << 10;

// ------------------------------------------------------------------ inputs

uint64_t SplitMix(uint64_t& s) {
  // Each call advances the caller's state, so a given seed always yields the same sequence and
  // every run gets byte-identical inputs.
  uint64_t z = (s += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

Bytes Incompressible(size_t n) {
  // Fixed seed 1, distinct from the seed in Text, so the two inputs share no random stream.
  uint64_t s = 1;
  Bytes out(n);
  for (size_t i = 0; i < n; i += 8) {
    const uint64_t v = SplitMix(s);
    // The last step copies only the bytes that remain: for n = 10, the second step copies 2 of the
    // 8.
    std::memcpy(out.data() + i, &v, std::min<size_t>(8, n - i));
  }
  return out;
}

// Words of a made-up language with a skewed frequency, in lines of prose.
Bytes Text(size_t n) {
  uint64_t s = 2;
  // Builds a fixed 3000-word vocabulary first, each word 2 to 10 lowercase letters (2 + 0..8).
  std::vector<std::string> words(3000);
  for (auto& w : words) {
    const size_t len = 2 + SplitMix(s) % 9;
    for (size_t i = 0; i < len; ++i) w += static_cast<char>('a' + SplitMix(s) % 26);
  }
  std::string t;
  // The loop stops only after the size reaches n, so it may overshoot by one word plus punctuation
  // and a separator. The spare 200 bytes keep that overshoot from reallocating.
  t.reserve(n + 200);
  size_t col = 0;
  bool cap = true;
  while (t.size() < n) {
    const double u = static_cast<double>(SplitMix(s) % 1000000) / 1e6;
    // u lies in [0, 1), so the index stays below 3000. Cubing biases it toward the front: u = 0.5
    // gives index 375, and half of all draws land in the first eighth of the vocabulary.
    std::string w = words[static_cast<size_t>(u * u * u * static_cast<double>(words.size()))];
    if (cap) w[0] = static_cast<char>(w[0] - 'a' + 'A');
    t += w;
    col += w.size();
    const uint64_t r = SplitMix(s) % 100;
    // A capital follows only a period (r < 8, 8% of words). A further 6% of words end with a
    // comma.
    cap = r < 8;
    if (r < 8) t += '.';
    else if (r < 14) t += ',';
    // col counts letters and spaces since the last break; once it passes 64, a CRLF ends the line
    // and the count restarts.
    if (col > 64) {
      t += "\r\n";
      col = 0;
    } else {
      t += ' ';
      ++col;
    }
  }
  // Trims the overshoot, so the result is exactly n bytes.
  t.resize(n);
  return Bytes(t.begin(), t.end());
}

Bytes ReadAll(const fs::path& p) {
  Bytes out;
  const int fd = open(p.c_str(), O_RDONLY);
  if (fd < 0) return out;
  struct stat st {};
  // The buffer is sized from fstat. A file reporting size 0, such as those under /proc, therefore
  // comes back empty.
  if (fstat(fd, &st) == 0) out.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < out.size()) {
    const ssize_t r = read(fd, out.data() + got, out.size() - got);
    // read may return fewer bytes than asked, so the loop continues. An error or early end leaves
    // got short, and the resize below drops the unfilled tail.
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  out.resize(got);
  close(fd);
  return out;
}

// Wine's PE DLLs in name order, concatenated up to n bytes; empty when Wine
// is not installed.
Bytes MachineCode(size_t n) {
  Bytes out;
  for (const char* dir : {"/usr/lib/i386-linux-gnu/wine/i386-windows",
                          "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"}) {
    std::error_code ec;
    std::vector<fs::path> dlls;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
      if (e.path().extension() == ".dll") dlls.push_back(e.path());
    }
    std::sort(dlls.begin(), dlls.end());
    for (const auto& p : dlls) {
      const Bytes b = ReadAll(p);
      // Takes only what still fits: with n = 6,700,000 and 6,650,000 bytes already gathered, a
      // 200,000-byte DLL contributes its first 50,000 bytes.
      out.insert(out.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), n - out.size())));
      if (out.size() == n) return out;
    }
    // Only the first directory that yields any DLL bytes is used, even when it gives fewer than n
    // bytes.
    if (!out.empty()) return out;
  }
  return out;
}

bool WriteAll(int fd, std::span<const uint8_t> b) {
  while (!b.empty()) {
    const ssize_t w = write(fd, b.data(), b.size());
    // A partial write advances the span and loops; a zero or negative result ends with false.
    if (w <= 0) return false;
    b = b.subspan(static_cast<size_t>(w));
  }
  return true;
}

bool WriteFile(const fs::path& p, std::span<const uint8_t> b) {
  const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const bool ok = WriteAll(fd, b);
  // close runs even after a failed write, and the file counts as written only if both succeeded.
  return close(fd) == 0 && ok;
}

struct Input {
  std::string name;
  Bytes data;
  fs::path plain;   // the input as a file
  fs::path packed;  // our compression of it
  // Filled in main after our compressor runs. It selects the largest input for the memory test and
  // feeds the summary.
  size_t packed_size = 0;
};

fs::path g_dir;
// Registered benchmarks hold pointers into this vector, so it must be complete before registration
// and must not grow afterwards.
std::vector<Input> g_inputs;

// What a summary line needs beyond the timings.
std::map<std::string, double> g_values;

// --------------------------------------------------------------- expansion

// Our streaming decoder between two files: the way `upkit expand` works.
bool ExpandOurs(const fs::path& in, const fs::path& out) {
  const int ifd = open(in.c_str(), O_RDONLY);
  const int ofd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  bool ok = ifd >= 0 && ofd >= 0;
  if (ok) {
    szdd::StreamDecoder d(szdd::Policy::kStrict,
                          [&](std::span<const uint8_t> b) { return WriteAll(ofd, b); }, kIoChunk);
    // Allocated once per thread, so the timed loop does no heap allocation for input.
    static thread_local Bytes chunk(kIoChunk);
    for (;;) {
      const ssize_t r = read(ifd, chunk.data(), chunk.size());
      if (r <= 0) {
        // A return of 0 means end of file and keeps ok; a negative return is a read error.
        ok = r == 0;
        break;
      }
      // When Feed returns false, the loop stops but ok keeps its value, and the outcome then rests
      // on Finish().accepted below.
      if (!d.Feed(std::span<const uint8_t>(chunk.data(), static_cast<size_t>(r)))) break;
    }
    ok = d.Finish().accepted && ok;
  }
  if (ifd >= 0) close(ifd);
  if (ofd >= 0 && close(ofd) != 0) ok = false;
  return ok;
}

void BM_ExpandOurs(benchmark::State& state, const Input* in) {
  const fs::path out = g_dir / (in->name + ".ours.out");
  for (auto _ : state) {
    // Removing the previous output makes every iteration create a fresh file, as the libmspack and
    // plain runs also do.
    unlink(out.c_str());
    if (!ExpandOurs(in->packed, out)) state.SkipWithError("expansion failed");
  }
  // Checked once after timing, against the original bytes, so the comparison is not part of the
  // measured time.
  if (ReadAll(out) != in->data) state.SkipWithError("expanded bytes differ");
  // Throughput counts expanded bytes, matching Mbps in the summary.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in->data.size()));
}

void BM_ExpandOursInMemory(benchmark::State& state, const Input* in) {
  // The packed file is read before the loop, so this run times decoding alone, with no file I/O.
  const Bytes packed = ReadAll(in->packed);
  Bytes out(in->data.size());
  for (auto _ : state) {
    const auto r = szdd::ExpandInto(packed, out, szdd::Policy::kStrict);
    if (!r.accepted) state.SkipWithError("expansion failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in->data.size()));
}

void BM_ExpandLibmspack(benchmark::State& state, const Input* in) {
  // A null system argument selects libmspack's default file I/O.
  msszdd_decompressor* d = mspack_create_szdd_decompressor(nullptr);
  const fs::path out = g_dir / (in->name + ".mspack.out");
  for (auto _ : state) {
    unlink(out.c_str());
    // const_cast only adapts to libmspack's char* parameters.
    msszddd_header* h = d->open(d, const_cast<char*>(in->packed.c_str()));
    if (!h || d->extract(d, h, const_cast<char*>(out.c_str())) != MSPACK_ERR_OK) {
      state.SkipWithError("libmspack failed");
    }
    if (h) d->close(d, h);
  }
  mspack_destroy_szdd_decompressor(d);
  if (ReadAll(out) != in->data) state.SkipWithError("libmspack's bytes differ");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in->data.size()));
}

// The floor for any file-to-file expansion: the same reads and writes with
// no decoding between them.
void BM_PlainReadWrite(benchmark::State& state, const Input* in) {
  const fs::path out = g_dir / (in->name + ".plain.out");
  Bytes chunk(kIoChunk);
  for (auto _ : state) {
    unlink(out.c_str());
    const int ifd = open(in->packed.c_str(), O_RDONLY);
    const int ofd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The compressed file is read and discarded, the same input reads a decoder would make.
    while (read(ifd, chunk.data(), chunk.size()) > 0) {
    }
    // The expanded bytes come from memory and are written in kIoChunk pieces, matching the writes
    // of a real expansion.
    std::span<const uint8_t> rest(in->data);
    while (!rest.empty()) {
      const size_t n = std::min(kIoChunk, rest.size());
      if (!WriteAll(ofd, rest.first(n))) state.SkipWithError("write failed");
      rest = rest.subspan(n);
    }
    close(ifd);
    close(ofd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in->data.size()));
}

// ------------------------------------------------------------- compression

void BM_CompressOurs(benchmark::State& state, const Input* in) {
  const fs::path out = g_dir / (in->name + ".ours.szdd");
  Bytes packed;
  for (auto _ : state) {
    // Reading the input inside the loop makes this file to file, like the mscompress run it is
    // compared with.
    const Bytes data = ReadAll(in->plain);
    if (szdd::Compress(data, &packed) != szdd::CompressStatus::kOk || !WriteFile(out, packed)) {
      state.SkipWithError("compression failed");
    }
  }
  // Reports the output size from the last iteration; every iteration produces the same output.
  state.counters["out_bytes"] = static_cast<double>(packed.size());
  g_values[in->name + "/ours_size"] = static_cast<double>(packed.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in->data.size()));
}

// Returns the exit status of argv run in dir with output discarded (-1 when
// it did not exit); *cpu_seconds gets the child's user + system time.
int RunChild(const std::vector<std::string>& argv, const fs::path& dir, double* cpu_seconds) {
  const pid_t pid = fork();
  if (pid == 0) {
    // Exit codes 126 (chdir failed) and 127 (exec failed) let the parent report those cases as
    // nonzero statuses.
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  // On these failure paths *cpu_seconds is left untouched. wait4 reports the resource use of this
  // one child.
  if (pid < 0 || wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status)) return -1;
  *cpu_seconds = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                 static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  // Seconds and microseconds are summed separately. For example, user 1 s 700000 us plus system 0
  // s 500000 us gives 1 + 1.2 = 2.2 s.
  return WEXITSTATUS(status);
}

std::string FindOnPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  // Splits PATH on ':'. For "/usr/bin:/bin", it tries /usr/bin, then /bin, then stops at start 14
  // > 13. An empty entry, as after a trailing ':', gives a path relative to the working directory.
  for (size_t start = 0; start <= dirs.size();) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const fs::path p = fs::path(dirs.substr(start, end - start)) / program;
    if (access(p.c_str(), X_OK) == 0) return p.string();
    start = end + 1;
  }
  return "";
}

void BM_CompressMscompress(benchmark::State& state, const Input* in) {
  const std::string tool = FindOnPath("mscompress");
  if (tool.empty()) {
    state.SkipWithError("mscompress is not installed");
    // The library expects the state loop to be entered even for a skipped run; after SkipWithError
    // it runs no iterations.
    for (auto _ : state) {
    }
    return;
  }
  // mscompress writes NAME_ beside NAME and refuses to overwrite it.
  const fs::path work = g_dir / "mscompress";
  fs::create_directories(work);
  const fs::path src = work / in->name;
  const fs::path dst = work / (in->name + "_");
  // The plain input is copied into its own folder so mscompress's NAME_ output stays apart from
  // the other files.
  fs::copy_file(in->plain, src, fs::copy_options::overwrite_existing);
  double cpu = 0;
  for (auto _ : state) {
    std::error_code ec;
    fs::remove(dst, ec);
    double child_cpu = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const int status = RunChild({tool, in->name}, work, &child_cpu);
    const auto t1 = std::chrono::steady_clock::now();
    if (status != 0) state.SkipWithError("mscompress failed");
    // The run is registered with UseManualTime, so this wall-clock span of fork, run and wait is
    // its reported time.
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    cpu += child_cpu;
  }
  if (state.iterations() > 0) {
    // The library's CPU time for this run covers only this process, so the child's average CPU
    // time is kept here for the summary's CPU ratio.
    g_values[in->name + "/mscompress_cpu"] = cpu / static_cast<double>(state.iterations());
    state.counters["child_cpu_s"] = cpu / static_cast<double>(state.iterations());
  }
  std::error_code ec;
  const double size = static_cast<double>(fs::file_size(dst, ec));
  state.counters["out_bytes"] = size;
  g_values[in->name + "/mscompress_size"] = size;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in->data.size()));
}

// ------------------------------------------------------------------ memory

std::string UpkitPath() {
  if (const char* env = std::getenv("UPKIT")) return env;
  std::error_code ec;
  // /proc/self/exe resolves to this benchmark's own binary, giving its folder.
  const fs::path beside = fs::read_symlink("/proc/self/exe", ec).parent_path() / "upkit";
  if (!ec && access(beside.c_str(), X_OK) == 0) return beside.string();
  return UPD_UPKIT;
}

// Returns the peak resident memory in KiB of argv run to completion in dir,
// or -1 when it could not be run or failed. The child is stopped just before
// it exits (ptrace) to read its own high-water mark: the usual ru_maxrss of a
// child forked from this process would include this process's own size.
long PeakKiB(const std::vector<std::string>& argv, const fs::path& dir) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    // With TRACEME set, the child stops with SIGTRAP once execv succeeds. This is the stop awaited
    // below.
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  if (pid < 0) return -1;
  int status = 0;
  // A child that exits instead of stopping, for example with 127 when exec fails, ends up here
  // with -1.
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return -1;  // not traceable
  // TRACEEXIT adds a stop just before exit, while /proc/PID/status still holds VmHWM. EXITKILL
  // kills the child if this process dies first.
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
  ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  long peak = -1;
  for (;;) {
    if (waitpid(pid, &status, 0) != pid) return -1;
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    int signal = WSTOPSIG(status);
    // An exit-event stop shows up in the wait status as SIGTRAP with PTRACE_EVENT_EXIT in the next
    // byte.
    if ((status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      // /proc files report no size, so read them line by line.
      std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
      char line[256];
      while (f && std::fgets(line, sizeof line, f)) {
        // VmHWM is in kB. strtol skips the spaces after the colon, so "VmHWM:  5120 kB" gives
        // 5120.
        if (std::strncmp(line, "VmHWM:", 6) == 0) peak = std::strtol(line + 6, nullptr, 10);
      }
      if (f) std::fclose(f);
      signal = 0;
    } else if (signal == SIGTRAP) {
      signal = 0;
    }
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(signal)));
  }
  // A peak read from a child that then fails or dies by a signal is discarded.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return peak;
}

// Peak resident memory of `upkit expand` on the largest packed input and on
// a small one: streaming keeps the two alike.
void BM_UpkitExpandPeakMemory(benchmark::State& state) {
  const std::string upkit = UpkitPath();
  if (access(upkit.c_str(), X_OK) != 0 || g_inputs.empty()) {
    state.SkipWithError(("no upkit at " + upkit + " (set UPKIT)").c_str());
    for (auto _ : state) {
    }
    return;
  }
  // Selects by compressed size, the file upkit actually reads.
  const Input* largest = &g_inputs.front();
  for (const Input& in : g_inputs) {
    if (in.packed_size > largest->packed_size) largest = &in;
  }
  // The small input is the first 64 KiB (65,536 bytes) of the largest input, or all of it if
  // shorter.
  const Bytes small_data(largest->data.begin(),
                         largest->data.begin() + std::min<size_t>(64 << 10, largest->data.size()));
  Bytes small_packed;
  szdd::Compress(small_data, &small_packed);
  const fs::path small = g_dir / "small.szdd";
  WriteFile(small, small_packed);
  long large_kib = 0;
  long small_kib = 0;
  for (auto _ : state) {
    // Both runs write to the same output path, and each is measured in its own child.
    large_kib = PeakKiB({upkit, "expand", largest->packed.string(), (g_dir / "rss.out").string()}, g_dir);
    small_kib = PeakKiB({upkit, "expand", small.string(), (g_dir / "rss.out").string()}, g_dir);
    if (large_kib <= 0 || small_kib <= 0) state.SkipWithError("upkit expand failed or could not be traced");
  }
  state.counters["large_in_bytes"] = static_cast<double>(largest->packed_size);
  state.counters["small_in_bytes"] = static_cast<double>(small_packed.size());
  state.counters["large_peak_kib"] = static_cast<double>(large_kib);
  state.counters["small_peak_kib"] = static_cast<double>(small_kib);
  g_values["rss/large_kib"] = static_cast<double>(large_kib);
  g_values["rss/small_kib"] = static_cast<double>(small_kib);
  g_values["rss/large_in"] = static_cast<double>(largest->packed_size);
  g_values["rss/small_in"] = static_cast<double>(small_packed.size());
  // PrintSummary prints the memory line only when this flag is set. A missing key reads as 0
  // there.
  g_values["rss/done"] = large_kib > 0 && small_kib > 0 ? 1 : 0;
}

// ----------------------------------------------------------------- summary

// Console output as usual, plus the wall-clock and CPU seconds per iteration
// of every run kept for the ratios printed at the end. The CPU figures hold
// up on a machine shared with other work, where wall-clock time also counts
// waiting for a core.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  struct Times {
    double wall;
    double cpu;
  };

  void ReportRuns(const std::vector<Run>& runs) override {
    // Console output comes first, so the usual report is unchanged.
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      // Skipped or failed runs are not stored, so Get returns nothing for them and their summary
      // lines are left out.
      if (r.error_occurred || r.iterations == 0) continue;
      const double n = static_cast<double>(r.iterations);
      // Both totals are divided by the iteration count, giving per-iteration seconds.
      times_[r.benchmark_name()] = {r.real_accumulated_time / n, r.cpu_accumulated_time / n};
    }
  }

  // Returns the times per iteration of the named run, if it ran.
  std::optional<Times> Get(const std::string& name) const {
    for (const auto& [key, value] : times_) {
      // Stored names carry suffixes the library adds, such as "/real_time" or "/manual_time".
      // Matching on the name or on the name plus "/" finds "expand/ours/text/real_time" without
      // also matching "expand/ours_in_memory/text".
      if (key == name || key.rfind(name + "/", 0) == 0) return value;
    }
    return std::nullopt;
  }

 private:
  std::map<std::string, Times> times_;
};

// Decimal megabytes: 10,000,000 bytes in 0.05 s gives 200 MB/s.
double Mbps(size_t bytes, double seconds) { return static_cast<double>(bytes) / 1e6 / seconds; }

void PrintSummary(const SummaryReporter& rep) {
  std::printf("\nSZDD summary (goals: expansion >= 8x libmspack and <= 2x the time of a plain\n"
              "read+write; compression >= 10x mscompress's speed and smaller output; upkit\n"
              "expand's peak memory independent of the file size). Files in %s\n",
              g_dir.c_str());
  for (const Input& in : g_inputs) {
    const double mb = static_cast<double>(in.data.size()) / 1e6;
    std::printf("\n%s: %.2f MB, ours packs it to %.2f MB\n", in.name.c_str(), mb,
                static_cast<double>(in.packed_size) / 1e6);
    const auto ours = rep.Get("expand/ours/" + in.name);
    const auto mspack = rep.Get("expand/libmspack/" + in.name);
    const auto plain = rep.Get("expand/plain_read_write/" + in.name);
    const size_t n = in.data.size();
    if (ours && mspack) {
      // A ratio above 1 means ours is faster: libmspack at 0.4 s and ours at 0.05 s print 8.00x.
      std::printf("  expand   ours %7.1f MB/s  libmspack %7.1f MB/s   ours/libmspack speed  %6.2fx (cpu %6.2fx)  [goal >= 8]\n",
                  Mbps(n, ours->wall), Mbps(n, mspack->wall), mspack->wall / ours->wall,
                  mspack->cpu / ours->cpu);
    }
    if (ours && plain) {
      std::printf("  expand   ours %7.1f MB/s  plain r+w %7.1f MB/s   ours/plain time       %6.2fx (cpu %6.2fx)  [goal <= 2]\n",
                  Mbps(n, ours->wall), Mbps(n, plain->wall), ours->wall / plain->wall,
                  ours->cpu / plain->cpu);
    }
    const auto cours = rep.Get("compress/ours/" + in.name);
    const auto cms = rep.Get("compress/mscompress/" + in.name);
    // operator[] yields 0 for a missing key. The CPU ratio uses the child's CPU time, since
    // cms->cpu covers this process only.
    const double ms_cpu = g_values[in.name + "/mscompress_cpu"];
    if (cours && cms) {
      std::printf("  compress ours %7.1f MB/s  mscompress %6.1f MB/s  ours/mscompress speed %6.2fx (cpu %6.2fx)  [goal >= 10]\n",
                  Mbps(n, cours->wall), Mbps(n, cms->wall), cms->wall / cours->wall,
                  ms_cpu / cours->cpu);
    }
    const double so = g_values[in.name + "/ours_size"];
    const double sm = g_values[in.name + "/mscompress_size"];
    // Both sizes come from g_values and read as 0 when their runs did not complete, which
    // suppresses the line.
    if (so > 0 && sm > 0) {
      std::printf("  size     ours %.0f B  mscompress %.0f B  ours/mscompress size %.4f  [goal < 1]\n", so,
                  sm, so / sm);
    }
  }
  if (g_values["rss/done"] > 0) {
    std::printf("\nupkit expand peak RSS: %.0f KiB on %.2f MB input, %.0f KiB on %.3f MB input: "
                "large/small %.2fx  [goal: ~1, not growing with size]\n",
                g_values["rss/large_kib"], g_values["rss/large_in"] / 1e6, g_values["rss/small_kib"],
                g_values["rss/small_in"] / 1e6, g_values["rss/large_kib"] / g_values["rss/small_kib"]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  bool own_dir = false;
  if (const char* env = std::getenv("SZDD_BENCH_DIR")) {
    g_dir = env;
    fs::create_directories(g_dir);
  } else {
    std::string templ = (fs::temp_directory_path() / "szdd-bench-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, writing through the string's own buffer.
    if (!mkdtemp(templ.data())) {
      std::perror("szdd_bench: mkdtemp");
      return 1;
    }
    g_dir = templ;
    own_dir = true;
  }

  // Expanded data is generated once, before registration. The file paths and packed size are
  // filled in by the loop below.
  g_inputs.push_back({"incompressible", Incompressible(15'700'000), {}, {}, 0});
  Bytes code = MachineCode(6'700'000);
  // Without Wine, the code input is left out entirely, along with all its runs.
  if (!code.empty()) g_inputs.push_back({"code", std::move(code), {}, {}, 0});
  g_inputs.push_back({"text", Text(10'000'000), {}, {}, 0});
  for (Input& in : g_inputs) {
    in.plain = g_dir / in.name;
    in.packed = g_dir / (in.name + ".szdd");
    Bytes packed;
    // Writes each input, and our compression of it, once, so every benchmark reads the same files.
    if (szdd::Compress(in.data, &packed) != szdd::CompressStatus::kOk ||
        !WriteFile(in.plain, in.data) || !WriteFile(in.packed, packed)) {
      std::fprintf(stderr, "szdd_bench: cannot prepare %s in %s\n", in.name.c_str(), g_dir.c_str());
      return 1;
    }
    in.packed_size = packed.size();
  }

  for (const Input& in : g_inputs) {
    // Points into g_inputs, which is no longer modified after this loop begins.
    const Input* p = &in;
    benchmark::RegisterBenchmark(("expand/ours/" + in.name).c_str(), BM_ExpandOurs, p)
        ->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("expand/libmspack/" + in.name).c_str(), BM_ExpandLibmspack, p)
        ->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("expand/plain_read_write/" + in.name).c_str(), BM_PlainReadWrite, p)
        ->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("expand/ours_in_memory/" + in.name).c_str(), BM_ExpandOursInMemory, p)
        ->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("compress/ours/" + in.name).c_str(), BM_CompressOurs, p)
        ->UseRealTime()->Unit(benchmark::kMillisecond);
    // A single iteration, since each one starts a separate process; manual time reports the
    // child's wall clock.
    benchmark::RegisterBenchmark(("compress/mscompress/" + in.name).c_str(), BM_CompressMscompress, p)
        ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
  }
  // One iteration suffices: each iteration already runs two traced upkit processes.
  benchmark::RegisterBenchmark("memory/upkit_expand_peak", BM_UpkitExpandPeakMemory)->Iterations(1);

  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Runs after all benchmarks, so every time the summary needs has already passed through the
  // reporter.
  PrintSummary(reporter);
  benchmark::Shutdown();

  // Only a folder this program created is removed; a folder named in SZDD_BENCH_DIR is left in
  // place.
  if (own_dir) {
    std::error_code ec;
    fs::remove_all(g_dir, ec);
  }
  return 0;
}

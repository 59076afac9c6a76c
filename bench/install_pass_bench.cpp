// The engine's install pass on the simulated machine installed-10.29 with the
// real updater's package, each figure against a peer in the same run:
//
//   time    InstallAll over the sample package (the simulated waits cost no
//           time) against a plain copy of the same expanded files into the
//           same targets on the same simulated machine: each file read and
//           written in 64 KB pieces and given its time (the floor: no
//           extraction, expansion, work files or renames). "ratio" is the
//           pass's time over the copy's; "decode_ms" is what expanding the
//           same payloads in memory alone takes, a share of the pass that
//           the copy does not have.
//   memory  the heap the replacement of one file needs beyond what the
//           simulated disk holds anyway (the payload extracted, its
//           expansion, the old file kept aside), measured as the peak heap of
//           ReplaceFile minus the peak heap of writing the same bytes to the
//           same disk; for the largest payload (QLXManual.pdf, ~17.6 MB
//           packed) and a small one. Streaming through the codec keeps it
//           the same for both.
//
// Needs the built updater (UPD_BIN_DIR/VariridaUpdate.exe) and the sample
// machines' drive_c/ (made by `make`).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "formats/szdd.h"
#include "install/update_engine.h"
#include "package/payload_resources.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "platform/sim/machine.h"
#include "system/engine_services.h"
#include "tools/upkit/simulate.h"

// ------------------------------------------------------------ heap counting

namespace {
std::size_t g_heapNow = 0;
std::size_t g_heapPeak = 0;

void* Counted(void* p) {
  if (!p) throw std::bad_alloc();
  g_heapNow += malloc_usable_size(p);
  if (g_heapNow > g_heapPeak) g_heapPeak = g_heapNow;
  return p;
}
void Uncounted(void* p) {
  if (!p) return;
  g_heapNow -= malloc_usable_size(p);
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return Counted(std::malloc(n ? n : 1)); }
void* operator new[](std::size_t n) { return Counted(std::malloc(n ? n : 1)); }
void operator delete(void* p) noexcept { Uncounted(p); }
void operator delete[](void* p) noexcept { Uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { Uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { Uncounted(p); }

namespace {

namespace fs = std::filesystem;
namespace sim = platform::sim;

#ifndef UPD_BIN_DIR
#define UPD_BIN_DIR "build/bin"
#endif
#ifndef UPD_SOURCE_DIR
#define UPD_SOURCE_DIR "."
#endif

const std::vector<std::uint8_t>& Updater() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::ifstream in(fs::path(UPD_BIN_DIR) / "VariridaUpdate.exe", std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

// A fresh installed-10.29, current while it lives.
struct Fresh {
  std::unique_ptr<sim::ScopedMachine> scope;
  std::unique_ptr<sim::Machine> machine;
  Fresh() {
    std::string error;
    machine = upkit::LoadSimulatedMachine(fs::path(UPD_SOURCE_DIR) / "samples/machines/installed-10.29", Updater(),
                                          &scope, &error);
    if (!machine) {
      std::fprintf(stderr, "install_pass_bench: %s\n", error.c_str());
      std::exit(2);
    }
  }
  ~Fresh() {
    scope.reset();
    machine.reset();
  }
};

// The expanded bytes of a payload of the current machine's program.
std::vector<std::uint8_t> ExpandedPayload(int group, int file, std::size_t* packedSize) {
  const std::string name = package::PayloadResourceName(group, file);
  platform::ModuleHandle module = platform::GetModuleHandleA(nullptr);
  platform::ResourceInfo info = platform::FindResourceA(module, name.c_str(), package::kFilesType);
  const auto* data = static_cast<const std::uint8_t*>(platform::LockResource(platform::LoadResource(module, info)));
  const std::size_t size = platform::SizeofResource(module, info);
  *packedSize = size;
  return formats::szdd::Expand(std::span<const std::uint8_t>(data, size), formats::szdd::Policy::kStrict).bytes;
}

// Writes bytes to path through the platform in pieces of `piece` bytes.
void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size, std::size_t piece) {
  platform::FileHandle out =
      platform::CreateFileA(path.c_str(), platform::kGenericWrite, 0, platform::kCreateAlways, platform::kAttrNormal);
  for (std::size_t at = 0; at < size; at += piece) {
    platform::Dword done = 0;
    platform::WriteFile(out, data + at, static_cast<platform::Dword>(std::min(piece, size - at)), &done);
  }
}

// What the pass replaces on installed-10.29: group, file, target.
struct Replaced {
  int group, file;
  std::string target;
};

std::vector<Replaced> ReplacedByThePass() {
  Fresh f;
  install::UpdateEngine engine(sys::ProductEngineServices());
  engine.LoadUpdateList();
  std::vector<Replaced> out;
  engine.fileOutcomes = [&](const install::FileOutcome& o) {
    if (o.kind == install::FileOutcome::Kind::Replaced) out.push_back({o.group, o.file, o.path});
  };
  engine.InstallAll(nullptr, nullptr);
  return out;
}

void BM_InstallPassAgainstPlainCopy(benchmark::State& state) {
  const std::vector<Replaced> replaced = ReplacedByThePass();
  double passSeconds = 0, copySeconds = 0, decodeSeconds = 0;
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    double pass = 0, copy = 0;
    {
      Fresh f;
      install::UpdateEngine engine(sys::ProductEngineServices());
      engine.LoadUpdateList();
      const auto start = std::chrono::steady_clock::now();
      const int n = engine.InstallAll(nullptr, nullptr);
      pass = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (n != static_cast<int>(replaced.size())) state.SkipWithError("the pass replaced another number of files");
    }
    {
      Fresh f;
      install::UpdateEngine engine(sys::ProductEngineServices());
      engine.LoadUpdateList();
      // The same expanded files, staged on the machine's disk beforehand.
      platform::CreateDirectoryA("C:\\stage");
      bytes = 0;
      for (std::size_t i = 0; i < replaced.size(); ++i) {
        std::size_t packed = 0;
        const auto decodeStart = std::chrono::steady_clock::now();
        const std::vector<std::uint8_t> content = ExpandedPayload(replaced[i].group, replaced[i].file, &packed);
        decodeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - decodeStart).count();
        f.machine->files.PutFile("C:\\stage\\" + std::to_string(i), content, f.machine->clock.NowFileTime());
        bytes += content.size();
      }
      const auto start = std::chrono::steady_clock::now();
      std::vector<std::uint8_t> buffer(64 << 10);
      for (std::size_t i = 0; i < replaced.size(); ++i) {
        const std::string from = "C:\\stage\\" + std::to_string(i);
        platform::FileHandle in =
            platform::CreateFileA(from.c_str(), platform::kGenericRead, platform::kFileShareRead, platform::kOpenExisting,
                                  platform::kAttrNormal);
        const std::string& to = replaced[i].target;
        platform::SetFileAttributesA(to.c_str(), platform::kAttrNormal);
        platform::FileHandle out =
            platform::CreateFileA(to.c_str(), platform::kGenericWrite, 0, platform::kCreateAlways, platform::kAttrNormal);
        for (;;) {
          platform::Dword got = 0, put = 0;
          platform::ReadFile(in, buffer.data(), static_cast<platform::Dword>(buffer.size()), &got);
          if (got == 0) break;
          platform::WriteFile(out, buffer.data(), got, &put);
        }
        const platform::FileTime t = engine.GetFileEntry(replaced[i].group, replaced[i].file)->fileTime;
        platform::SetFileTime(out, &t, &t, &t);
      }
      copy = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetIterationTime(pass);
    passSeconds += pass;
    copySeconds += copy;
  }
  state.counters["files"] = static_cast<double>(replaced.size());
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["pass_ms"] = 1000 * passSeconds / static_cast<double>(state.iterations());
  state.counters["copy_ms"] = 1000 * copySeconds / static_cast<double>(state.iterations());
  state.counters["ratio"] = passSeconds / copySeconds;
  // For reading the ratio: the expansion alone, in memory, which the pass
  // must do and the copy need not.
  state.counters["decode_ms"] = 1000 * decodeSeconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_InstallPassAgainstPlainCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Peak heap of fn above the heap when it starts.
template <class Fn>
std::size_t PeakOf(Fn fn) {
  const std::size_t base = g_heapNow;
  g_heapPeak = g_heapNow;
  fn();
  return g_heapPeak - base;
}

void PeakMemory(benchmark::State& state, int group, int file) {
  for (auto _ : state) {
    std::size_t packed = 0, expandedSize = 0, engineExtra = 0, floorPeak = 0, enginePeak = 0;
    {
      Fresh f;
      install::UpdateEngine engine(sys::ProductEngineServices());
      engine.LoadUpdateList();
      const std::string target = engine.GetFileEntry(group, file)->targetPath;
      f.machine->files.Find(target)->lastWrite = platform::FileTime{};  // older than the list: replaced
      {
        const std::vector<std::uint8_t> expanded = ExpandedPayload(group, file, &packed);
        expandedSize = expanded.size();
        // The floor: the same bytes reach the same disk (the payload in one
        // write, its expansion in the codec's pieces) while the old file stays.
        std::vector<std::uint8_t> packedBytes(packed, 0x5A);
        const std::string folder = target.substr(0, target.rfind('\\') + 1);
        floorPeak = PeakOf([&] {
          WriteFile(folder + "floor1.tmp", packedBytes.data(), packedBytes.size(), packedBytes.size());
          WriteFile(folder + "floor2.tmp", expanded.data(), expanded.size(), formats::szdd::StreamDecoder::kDefaultChunk);
        });
        platform::DeleteFileA((folder + "floor1.tmp").c_str());
        platform::DeleteFileA((folder + "floor2.tmp").c_str());
      }
      enginePeak = PeakOf([&] {
        if (!engine.ReplaceFile(group, file, true)) state.SkipWithError("not replaced");
      });
      engineExtra = enginePeak > floorPeak ? enginePeak - floorPeak : 0;
    }
    state.counters["packed_MB"] = static_cast<double>(packed) / 1e6;
    state.counters["expanded_MB"] = static_cast<double>(expandedSize) / 1e6;
    state.counters["peak_MB"] = static_cast<double>(enginePeak) / 1e6;
    state.counters["floor_peak_MB"] = static_cast<double>(floorPeak) / 1e6;
    state.counters["extra_KB"] = static_cast<double>(engineExtra) / 1e3;
  }
}

void BM_PeakMemoryLargestPayload(benchmark::State& state) { PeakMemory(state, 6, 1); }  // QLXManual.pdf
void BM_PeakMemorySmallPayload(benchmark::State& state) { PeakMemory(state, 6, 5); }    // license.txt
BENCHMARK(BM_PeakMemoryLargestPayload)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakMemorySmallPayload)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// How loading a machine folder grows with its size. A support engineer's
// snapshot of a real machine holds tens of thousands of registry keys, so
// loading must take time in proportion to the folder, not to its square.
//
// Each case runs for N and 10N keys (N from UPD_BENCH_KEYS, 5000 unless
// set); "per_key" is the time per key, which stays about the same from N to
// 10N when loading is linear and grows tenfold when it is quadratic. The
// peer in the same run is reading the folder's files whole (the I/O floor):
// compare the load times with it.
//
//   registry.reg   N sibling keys with two values each, and one key with N
//                  values (every key and value must be found among its
//                  siblings)
//   machine.ini    N read-only keys in [Registry]
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/sim/machine_folder.h"

namespace {

namespace fs = std::filesystem;

std::int64_t BaseKeys() {
  const char* env = std::getenv("UPD_BENCH_KEYS");
  const long n = env ? std::atol(env) : 0;
  return n > 0 ? n : 5000;
}

void WriteHost(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadHost(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

enum class Shape { kRegistry, kReadOnlyKeys };

// A machine folder of the shape with n keys, made once per (shape, n).
fs::path MakeFolder(Shape shape, std::int64_t n) {
  const fs::path dir = fs::temp_directory_path() / ("machine_folder_bench_" + std::to_string(::getpid()) + "_" +
                                                     std::to_string(static_cast<int>(shape)) + "_" +
                                                     std::to_string(n));
  if (fs::exists(dir / "machine.ini")) return dir;
  std::string ini = "[Machine]\nClock=2012-03-12T01:30:00Z\n";
  std::string reg = "REGEDIT4\r\n\r\n";
  char line[160];
  if (shape == Shape::kRegistry) {
    for (std::int64_t i = 0; i < n; ++i) {
      std::snprintf(line, sizeof line,
                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nv\\Keys\\Key%07lld]\r\n\"Name\"=\"value %lld\"\r\n"
                    "\"Size\"=dword:%08llx\r\n\r\n",
                    static_cast<long long>(i), static_cast<long long>(i), static_cast<unsigned long long>(i));
      reg += line;
    }
    reg += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nv\\Values]\r\n";
    for (std::int64_t i = 0; i < n; ++i) {
      std::snprintf(line, sizeof line, "\"Value%07lld\"=\"%lld\"\r\n", static_cast<long long>(i),
                    static_cast<long long>(i));
      reg += line;
    }
  } else {
    ini += "[Registry]\n";
    for (std::int64_t i = 0; i < n; ++i) {
      std::snprintf(line, sizeof line, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Nv\\Locked%07lld=read-only\n",
                    static_cast<long long>(i));
      ini += line;
    }
  }
  WriteHost(dir / "machine.ini", ini);
  WriteHost(dir / "registry.reg", reg);
  return dir;
}

void Load(benchmark::State& state, Shape shape) {
  const fs::path dir = MakeFolder(shape, state.range(0));
  for (auto _ : state) {
    std::string error;
    auto machine = platform::sim::LoadMachineFolder(dir, &error);
    if (!machine) {
      state.SkipWithError(error.c_str());
      break;
    }
    benchmark::DoNotOptimize(machine.get());
  }
  state.SetComplexityN(state.range(0));
  state.counters["per_key"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                 benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

void ReadFiles(benchmark::State& state, Shape shape) {
  const fs::path dir = MakeFolder(shape, state.range(0));
  for (auto _ : state) {
    std::string ini = ReadHost(dir / "machine.ini");
    std::string reg = ReadHost(dir / "registry.reg");
    benchmark::DoNotOptimize(ini.data());
    benchmark::DoNotOptimize(reg.data());
  }
  state.SetComplexityN(state.range(0));
  state.counters["per_key"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                 benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

void BM_LoadRegistryReg(benchmark::State& state) { Load(state, Shape::kRegistry); }
void BM_ReadRegistryRegFiles(benchmark::State& state) { ReadFiles(state, Shape::kRegistry); }
void BM_LoadReadOnlyKeys(benchmark::State& state) { Load(state, Shape::kReadOnlyKeys); }
void BM_ReadReadOnlyKeysFiles(benchmark::State& state) { ReadFiles(state, Shape::kReadOnlyKeys); }

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(BaseKeys())->Arg(10 * BaseKeys())->Unit(benchmark::kMillisecond)->Complexity();
}

BENCHMARK(BM_LoadRegistryReg)->Apply(Sizes);
BENCHMARK(BM_ReadRegistryRegFiles)->Apply(Sizes);
BENCHMARK(BM_LoadReadOnlyKeys)->Apply(Sizes);
BENCHMARK(BM_ReadReadOnlyKeysFiles)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fs::temp_directory_path(), ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("machine_folder_bench_" + std::to_string(::getpid()) + "_", 0) == 0) fs::remove_all(e.path(), ec);
  }
  return 0;
}

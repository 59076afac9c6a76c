// engine_run.exe OUTPUT: the engine's passes on this Windows (a Wine prefix
// made from a sample machine), then what they left, written to OUTPUT.
#include <cstdio>
#include <string>

#include "tests/e2e/engine_run.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: engine_run.exe OUTPUT\n");
    return 2;
  }
  std::string text = e2e::RunEnginePasses();  // first: the description is of what it left
  text += e2e::DescribeTargets();
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) return 2;
  std::fwrite(text.data(), 1, text.size(), out);
  return std::fclose(out) == 0 ? 0 : 2;
}

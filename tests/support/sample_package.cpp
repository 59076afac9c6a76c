/*
 * Builds one packed sample package per test process, the first time it is asked for. It copies two
 * files from samples/package-10.32 into a temporary folder, runs samplegen on that folder, and
 * then packs it with upkit into "packed". The first failing step writes sample.error, and the
 * steps after it are skipped. The folder stays until the static holder is destroyed at process
 * exit.
 */
#include "tests/support/sample_package.h"

#include <system_error>

#ifndef UPD_SOURCE_DIR
#define UPD_SOURCE_DIR "."
#endif

namespace testsupport {

namespace fs = std::filesystem;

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
      // Copying into a new, empty folder, so an existing target cannot be the cause of an error.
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
    // Only the pack's failure is recorded; on success, error stays as it was, which is empty.
    if (packed.status != 0) sample.error = "upkit pack failed (" + std::to_string(packed.status) + "): " + packed.err;
  }
};

}  // namespace

const PackedSample& SamplePackage() {
  // The function-local static is built once, even when threads race to it, so every test shares
  // the same package and a failure is never retried.
  static SampleHolder holder;
  return holder.sample;
}

}  // namespace testsupport

// Every payload of the packed sample package expands with msexpand, a
// decoder nobody here wrote, to the original file byte for byte: what the
// package carries is plain SZDD, not something only our decoder reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sample_package.h"
#include "tools/upkit/ini_scan.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadText;

struct Payload {
  std::string resource;  // "0601.BIN"
  fs::path original;     // the file it was packed from
};

TEST(SamplePackageInterop, MsexpandRestoresEveryFile) {
  const std::string msexpand = "/usr/bin/msexpand";
  if (!fs::exists(msexpand)) GTEST_SKIP() << "msexpand is not installed (Debian package mscompress)";
  const testsupport::PackedSample& sample = testsupport::SamplePackage();
  ASSERT_EQ(sample.error, "");

  const upkit::IniDocument list = upkit::ScanIni(ReadText(sample.packed / "UPLIST.INI"));
  const int groups = std::stoi(list.Value("General", "Group").value_or("0"));
  ASSERT_EQ(groups, 10);
  std::vector<Payload> payloads;
  for (int g = 0; g < groups; ++g) {
    const std::string section = "Group" + std::to_string(g);
    const int files = std::stoi(list.Value(section, "Files").value_or("0"));
    for (int j = 0; j < files; ++j) {
      char resource[32];
      std::snprintf(resource, sizeof resource, "%02d%02d.BIN", g, j);
      const std::string path = list.Value(section, "Path" + std::to_string(j)).value_or("");
      payloads.push_back({resource, sample.source / "files" / ("group" + std::to_string(g)) /
                                        path.substr(path.rfind('\\') + 1)});
    }
  }
  ASSERT_EQ(payloads.size(), 53u);

  // msexpand moves a byte at a time; two at once, the largest first, keep
  // the wait bearable.
  std::stable_sort(payloads.begin(), payloads.end(), [](const Payload& a, const Payload& b) {
    return fs::file_size(a.original) > fs::file_size(b.original);
  });
  std::vector<std::string> problems;
  std::mutex mutex;
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t k = next++; k < payloads.size(); k = next++) {
      const Payload& p = payloads[k];
      const testsupport::ToolRun run = testsupport::RunTool({msexpand}, {.stdinFrom = sample.packed / p.resource});
      const std::string want = ReadText(p.original);
      std::string problem;
      if (run.status != 0) {
        problem = p.resource + ": msexpand exited with " + std::to_string(run.status) + ": " + run.err;
      } else if (want.empty() || run.out != want) {
        problem = p.resource + " expands to " + std::to_string(run.out.size()) + " bytes unlike " +
                  p.original.string() + " (" + std::to_string(want.size()) + " bytes)";
      }
      if (!problem.empty()) {
        std::lock_guard<std::mutex> lock(mutex);
        problems.push_back(problem);
      }
    }
  };
  std::thread helper(work);
  work();
  helper.join();
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
}

}  // namespace

// Which expansion library the updater takes: the system folder's first, then
// the one the search order finds; a library lacking a required entry point
// counts as not loaded. Run on machines that lack or damage LZ32.DLL.
#include <gtest/gtest.h>

#include "package/lz_library.h"
#include "formats/szdd_encoder.h"
#include "platform/sim/lz32_sim.h"
#include "tests/support/sim_fixture.h"

namespace {

using testsupport::SimMachineTest;

class LzLoading : public SimMachineTest {
 protected:
  platform::sim::SimLibrary* SystemLz32() {
    return machine.libraries.Find(platform::sim::FileSystem::KeyOf(platform::sim::Lz32Path(machine)));
  }
};

TEST_F(LzLoading, SystemFolderLibraryIsTaken) {
  package::LzLibrary lz;
  ASSERT_TRUE(lz.EnsureLoaded());
  EXPECT_EQ(SystemLz32()->loadCount, 1);
  lz.Unload();
  EXPECT_EQ(SystemLz32()->loadCount, 0) << "Unload releases the library";
}

TEST_F(LzLoading, MissingLibraryMeansNotLoaded) {
  ASSERT_EQ(machine.files.DeleteFile(platform::sim::Lz32Path(machine)), 0u);
  package::LzLibrary lz;
  EXPECT_FALSE(lz.EnsureLoaded());
  EXPECT_FALSE(lz.IsLoaded());
  EXPECT_FALSE(lz.ExpandFile("C:\\out.bin", "C:\\in.bin"));
}

TEST_F(LzLoading, SearchPathLibraryServesWhenTheSystemOneCannotLoad) {
  // The system folder's copy is no library of ours (it fails to load); one
  // beside the program is found by the plain name.
  const std::string system = platform::sim::Lz32Path(machine);
  auto exports = SystemLz32()->exports;
  machine.libraries.All().erase(platform::sim::FileSystem::KeyOf(system));
  machine.files.PutFile("C:\\LZ32.DLL", {'M', 'Z'}, machine.clock.NowFileTime());
  auto& beside = machine.libraries.Define("C:\\LZ32.DLL", exports);

  std::vector<std::uint8_t> packed;
  ASSERT_EQ(formats::szdd::Compress(std::vector<std::uint8_t>{'a', 'b', 'c'}, &packed),
            formats::szdd::CompressStatus::kOk);
  machine.files.PutFile("C:\\in.bin", packed, machine.clock.NowFileTime());
  package::LzLibrary lz;
  ASSERT_TRUE(lz.ExpandFile("C:\\out.bin", "C:\\in.bin"));
  EXPECT_EQ(beside.totalLoads, 1);
  EXPECT_EQ(*machine.files.Find("C:\\out.bin")->data, (std::vector<std::uint8_t>{'a', 'b', 'c'}));
}

struct ExportCase {
  const char* removed;
  bool loads;
};

class LzExports : public LzLoading, public ::testing::WithParamInterface<ExportCase> {};

TEST_P(LzExports, RequiredEntryPointsDecide) {
  SystemLz32()->exports.erase(GetParam().removed);
  package::LzLibrary lz;
  EXPECT_EQ(lz.EnsureLoaded(), GetParam().loads) << GetParam().removed;
  EXPECT_EQ(SystemLz32()->loadCount, GetParam().loads ? 1 : 0)
      << "a rejected library is released at once";
}

INSTANTIATE_TEST_SUITE_P(
    Table, LzExports,
    ::testing::Values(ExportCase{"LZStart", true}, ExportCase{"LZDone", true},
                      ExportCase{"CopyLZFile", true}, ExportCase{"LZCopy", false},
                      ExportCase{"LZInit", false}, ExportCase{"GetExpandedNameA", false},
                      ExportCase{"LZOpenFileA", false}, ExportCase{"LZSeek", false},
                      ExportCase{"LZRead", false}, ExportCase{"LZClose", false}));

}  // namespace

namespace {

// What the simulated library answers for unusable handles, as Wine's does:
// an unknown source copies nothing and succeeds; an unknown destination with
// a good source is a write error.
TEST_F(LzLoading, CopyWithUnusableHandlesAnswersLikeTheSystem) {
  package::LzLibrary probe;
  ASSERT_TRUE(probe.EnsureLoaded());
  auto* lib = SystemLz32();
  auto open = reinterpret_cast<package::LzLibrary::LzOpenFileAFn>(lib->exports.at("LZOpenFileA"));
  auto copy = reinterpret_cast<package::LzLibrary::LzCopyFn>(lib->exports.at("LZCopy"));
  auto close = reinterpret_cast<package::LzLibrary::LzCloseFn>(lib->exports.at("LZClose"));
  machine.files.PutFile("C:\\in.bin", {'x'}, machine.clock.NowFileTime());
  platform::OfStruct of;
  char in[] = "C:\\in.bin";
  char missing[] = "C:\\missing.bin";
  char out[] = "C:\\out.bin";
  char noFolder[] = "C:\\no\\out.bin";
  EXPECT_EQ(open(missing, &of, platform::kOfRead), -1);
  const int dst = open(out, &of, platform::kOfCreate);
  ASSERT_GE(dst, 0);
  EXPECT_EQ(copy(-1, dst), 0);
  EXPECT_EQ(copy(-1, -1), 0);
  const int src = open(in, &of, platform::kOfRead);
  ASSERT_GE(src, 0);
  EXPECT_EQ(open(noFolder, &of, platform::kOfCreate), -1);
  EXPECT_EQ(copy(src, -1), -4);
  close(src);
  close(dst);
  EXPECT_TRUE(machine.lzHandles.empty());
}

}  // namespace

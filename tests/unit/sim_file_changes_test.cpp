// The simulated file system beyond what the conformance suite can show on
// both backends: free space kept exact across rewrites and moves, other
// programs' holds that end at a virtual time, files deleted while held, and
// the file changes the transcript records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/file_utils.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/sim/file_time_text.h"
#include "platform/sim/machine_folder.h"
#include "platform/sim/os_state.h"
#include "tests/support/sim_fixture.h"

namespace {

namespace sim = platform::sim;
using namespace platform;

class SimFiles : public testsupport::SimMachineTest {
 protected:
  // Replaces path's content with n bytes through the platform.
  void Write(const std::string& path, std::size_t n, Dword disposition = kCreateAlways) {
    FileHandle f = CreateFileA(path.c_str(), kGenericWrite, 0, disposition, kAttrNormal);
    ASSERT_TRUE(f.IsValid()) << path << " error " << GetLastError();
    const std::vector<std::uint8_t> bytes(n, 0x5A);
    Dword written = 0;
    ASSERT_TRUE(WriteFile(f, bytes.data(), static_cast<Dword>(n), &written));
  }
  std::uint64_t Free(char drive) { return machine.files.FreeBytes(drive); }
  // Opens path for another program; returns the handle.
  std::uintptr_t Hold(const std::string& path, Dword access, Dword share) {
    std::uintptr_t h = 0;
    EXPECT_EQ(machine.files.Open(path, access, share, kOpenExisting, kAttrNormal,
                                 machine.clock.NowFileTime(), /*external=*/true, &h),
              0u);
    return h;
  }
  // The file events of the transcript, as text.
  std::vector<std::string> FileEvents() const {
    std::vector<std::string> out;
    for (const sim::Event& e : machine.transcript)
      if (e.kind == sim::event::kFile) out.push_back(e.Text());
    return out;
  }
};

TEST_F(SimFiles, RewritingAndTruncatingGiveTheOldBytesBack) {
  machine.files.MakeFolders("C:\\Prog", machine.clock.NowFileTime());
  const std::uint64_t start = Free('C');
  for (int round = 0; round < 5; ++round) {
    Write("C:\\Prog\\a.bin", 1000);
    EXPECT_EQ(Free('C'), start - 1000) << "round " << round;
  }
  Write("C:\\Prog\\a.bin", 10, kTruncateExisting);
  EXPECT_EQ(Free('C'), start - 10);
  std::uint64_t totalFree = 0;
  ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\Prog", nullptr, nullptr, &totalFree));
  EXPECT_EQ(totalFree, start - 10);
  ASSERT_TRUE(DeleteFileA("C:\\Prog\\a.bin"));
  EXPECT_EQ(Free('C'), start);
}

TEST_F(SimFiles, AFileMovedToAnotherDriveTakesItsSpaceThere) {
  machine.files.AddDrive('D', 5000);
  Write("C:\\a.bin", 100);
  Write("C:\\big.bin", 6000);
  const std::uint64_t c = Free('C');
  ASSERT_TRUE(MoveFileA("C:\\a.bin", "D:\\a.bin"));
  EXPECT_EQ(Free('C'), c + 100);
  EXPECT_EQ(Free('D'), 4900u);
  EXPECT_FALSE(MoveFileA("C:\\big.bin", "D:\\big.bin"));
  EXPECT_EQ(GetLastError(), 112u) << "ERROR_DISK_FULL";
  EXPECT_NE(machine.files.Find("C:\\big.bin"), nullptr) << "left where it was";
  ASSERT_TRUE(CreateDirectoryA("C:\\Dir"));
  EXPECT_FALSE(MoveFileA("C:\\Dir", "D:\\Dir"));
  EXPECT_EQ(GetLastError(), 17u) << "ERROR_NOT_SAME_DEVICE: a folder stays on its volume";
}

// A program that holds a file during the first attempts of a retry and lets
// go of it later: the hold ends at its virtual time, seen by whatever call
// comes next, with no event scheduled.
TEST_F(SimFiles, AHoldEndsAtItsVirtualTime) {
  machine.files.PutFile("C:\\Prog\\busy.dll", {1, 2, 3}, machine.clock.NowFileTime());
  const std::uintptr_t h = Hold("C:\\Prog\\busy.dll", kGenericRead, kFileShareRead);
  ASSERT_TRUE(machine.files.ReleaseAt(h, machine.clock.NowMs() + 1500));
  EXPECT_TRUE(install::IsFileLocked("C:\\Prog\\busy.dll"));
  int attempts = 0;
  while (!DeleteFileA("C:\\Prog\\busy.dll")) {
    EXPECT_EQ(GetLastError(), err::kSharingViolation);
    ASSERT_LT(++attempts, 20);
    Sleep(500);
  }
  EXPECT_EQ(attempts, 3) << "free at 1500 ms, on the fourth attempt";
  EXPECT_EQ(machine.clock.NowMs(), 1500u);
  EXPECT_EQ(machine.files.OpenHandleCount(true), 0u);
  EXPECT_EQ(machine.files.Handle(h), nullptr) << "closed by the file system";

  // Only another program's handle has a release time; none means for good.
  FileHandle own = CreateFileA("C:\\Prog\\own.txt", kGenericWrite, 0, kCreateNew, kAttrNormal);
  EXPECT_FALSE(machine.files.ReleaseAt(reinterpret_cast<std::uintptr_t>(own.Get()), 0));
  machine.files.PutFile("C:\\Prog\\kept.dll", {1}, machine.clock.NowFileTime());
  const std::uintptr_t kept = Hold("C:\\Prog\\kept.dll", kGenericRead, 0);
  ASSERT_TRUE(machine.files.ReleaseAt(kept, 0));
  ASSERT_TRUE(machine.files.ReleaseAt(kept, std::nullopt));
  Sleep(100000);
  EXPECT_TRUE(install::IsFileLocked("C:\\Prog\\kept.dll"));
}

TEST_F(SimFiles, ADeletedFileStaysTakenUntilItsLastHandleCloses) {
  machine.files.MakeFolders("C:\\Prog", machine.clock.NowFileTime());
  Write("C:\\Prog\\x.dll", 50);
  const std::uint64_t before = Free('C');
  const std::uintptr_t h = Hold("C:\\Prog\\x.dll", kGenericRead, kFileShareRead | kFileShareDelete);
  ASSERT_TRUE(DeleteFileA("C:\\Prog\\x.dll"));
  // As Windows answers: the name cannot be used or asked about meanwhile.
  EXPECT_EQ(GetFileAttributesA("C:\\Prog\\x.dll"), kInvalidFileAttributes);
  EXPECT_EQ(GetLastError(), err::kAccessDenied);
  EXPECT_FALSE(install::FileExists("C:\\Prog\\x.dll"));
  FileHandle again = CreateFileA("C:\\Prog\\x.dll", kGenericWrite, 0, kCreateAlways, kAttrNormal);
  EXPECT_FALSE(again.IsValid());
  EXPECT_EQ(GetLastError(), err::kAccessDenied);
  EXPECT_FALSE(DeleteFileA("C:\\Prog\\x.dll"));
  EXPECT_FALSE(RemoveDirectoryA("C:\\Prog")) << "the folder is not empty yet";
  EXPECT_EQ(Free('C'), before) << "the bytes are still there";
  ASSERT_EQ(machine.files.Close(h), 0u);
  EXPECT_EQ(machine.files.Find("C:\\Prog\\x.dll"), nullptr);
  EXPECT_EQ(Free('C'), before + 50);
  EXPECT_TRUE(RemoveDirectoryA("C:\\Prog"));
}

TEST_F(SimFiles, HandlesThatShareDeletionFollowTheFileTheyHold) {
  machine.files.PutFile("C:\\A\\f.txt", {'a', 'b'}, machine.clock.NowFileTime());
  machine.files.MakeFolders("C:\\B", machine.clock.NowFileTime());
  const std::uintptr_t h = Hold("C:\\A\\f.txt", kGenericRead, kFileShareRead | kFileShareDelete);
  ASSERT_TRUE(MoveFileA("C:\\A\\f.txt", "C:\\B\\g.txt"));
  ASSERT_NE(machine.files.NodeOf(h), nullptr);
  EXPECT_EQ(machine.files.NodeOf(h)->path, "C:\\B\\g.txt");
  std::uint8_t buffer[4] = {};
  Dword got = 0;
  EXPECT_EQ(machine.files.Read(h, buffer, sizeof buffer, &got, machine.clock.NowFileTime()), 0u);
  EXPECT_EQ(got, 2u);
  // A second move, of the folder the file is in.
  ASSERT_TRUE(MoveFileA("C:\\B", "C:\\C"));
  EXPECT_EQ(machine.files.NodeOf(h)->path, "C:\\C\\g.txt");
  EXPECT_EQ(machine.files.Close(h), 0u);
  EXPECT_NE(machine.files.Find("C:\\C\\g.txt"), nullptr) << "closing deletes nothing";
}

TEST_F(SimFiles, TheTranscriptHasTheFileChangesAndNothingElse) {
  ASSERT_TRUE(CreateDirectoryA("C:\\Prog"));
  char temp[kMaxPath] = {};
  ASSERT_NE(GetTempFileNameA("C:\\Prog", "tmp", 0, temp), 0u);
  Write("C:\\Prog\\a.dll", 4);                 // made
  Write("C:\\Prog\\a.dll", 8);                 // rewritten: no event
  {
    FileHandle r = CreateFileA("C:\\Prog\\a.dll", kGenericRead, kFileShareRead, kOpenExisting, kAttrNormal);
    ASSERT_TRUE(r.IsValid());
  }
  ASSERT_TRUE(SetFileAttributesA("C:\\Prog\\a.dll", kAttrReadOnly));
  ASSERT_TRUE(SetFileAttributesA("C:\\Prog\\a.dll", kAttrReadOnly));  // no change
  ASSERT_TRUE(SetFileAttributesA("C:\\Prog\\a.dll", kAttrNormal));
  const FileTime stamp = FileTime::FromValue(128941515043210987ull);
  ASSERT_TRUE(install::SetFileTimes("C:\\Prog\\a.dll", &stamp));
  ASSERT_TRUE(MoveFileA("C:\\Prog\\a.dll", "C:\\Prog\\b.dll"));
  EXPECT_FALSE(MoveFileA("C:\\Prog\\none.dll", "C:\\Prog\\c.dll"));  // failed: no event
  ASSERT_TRUE(DeleteFileA(temp));
  ASSERT_TRUE(DeleteFileA("C:\\Prog\\b.dll"));
  ASSERT_TRUE(RemoveDirectoryA("C:\\Prog"));
  const std::string t = sim::FormatIsoFileTime(stamp);
  EXPECT_EQ(FileEvents(), (std::vector<std::string>{
                              "path=C:\\Prog created=1 folder=1",
                              "path=" + std::string(temp) + " created=1",
                              "path=C:\\Prog\\a.dll created=1",
                              "path=C:\\Prog\\a.dll attributes=0x00000001",
                              "path=C:\\Prog\\a.dll attributes=0x00000080",
                              "path=C:\\Prog\\a.dll creation=" + t + " access=" + t + " write=" + t,
                              "path=C:\\Prog\\a.dll movedTo=C:\\Prog\\b.dll",
                              "path=" + std::string(temp) + " deleted=1",
                              "path=C:\\Prog\\b.dll deleted=1",
                              "path=C:\\Prog deleted=1 folder=1",
                          }));
}

// On a 64-bit machine the transcript names the place a file really went.
TEST_F(SimFiles, TheTranscriptNamesTheRealPlace) {
  sim::MakeSixtyFourBit(machine);
  Write("C:\\Windows\\system32\\drivers\\d.sys", 1);
  ASSERT_FALSE(FileEvents().empty());
  EXPECT_EQ(FileEvents().back(), "path=C:\\Windows\\SysWOW64\\drivers\\d.sys created=1");
}

// Loading a machine folder replaces the machine's files, not its clock: a
// hold on a loaded machine still ends at its time.
TEST(SimFileHolds, AMachineLoadedFromAFolderStillLetsGoOnTime) {
  std::string error;
  auto m = sim::LoadMachineFolder(std::string(UPD_SOURCE_DIR) + "/tests/fixtures/machines/small32", &error);
  ASSERT_TRUE(m) << error;
  sim::ScopedMachine scope(*m);
  m->files.PutFile("C:\\held.dll", {1}, m->clock.NowFileTime());
  std::uintptr_t h = 0;
  ASSERT_EQ(m->files.Open("C:\\held.dll", kGenericRead, 0, kOpenExisting, kAttrNormal,
                          m->clock.NowFileTime(), /*external=*/true, &h),
            0u);
  ASSERT_TRUE(m->files.ReleaseAt(h, m->clock.NowMs() + 100));
  EXPECT_TRUE(install::IsFileLocked("C:\\held.dll"));
  Sleep(100);
  EXPECT_FALSE(install::IsFileLocked("C:\\held.dll"));
}

}  // namespace

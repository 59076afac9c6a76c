// The single-file tests and the folder-text helper, on both backends.
#include <memory>
#include <string>
#include <vector>

#include "install/file_utils.h"
#include "platform/files.h"
#include "tests/conformance/support.h"

namespace {

using conformance::OtherProgramHold;
using conformance::PlatformTest;
using namespace platform;
using namespace install;

// Every test builds its paths by joining names onto Scratch(), so that folder's path ends in a
// separator.
class FileUtilsTest : public PlatformTest {};

// FileExists must be true for a file under any letter case and for a read-only file. It must be
// false for a folder, a missing name, a missing parent folder and a null path.
TEST_F(FileUtilsTest, FileExistsOnlyForFiles) {
  const std::string dir = Scratch();
  ASSERT_TRUE(WriteFileBytes(dir + "f.txt", {1}));
  ASSERT_TRUE(CreateDirectoryA((dir + "sub").c_str()));
  ASSERT_TRUE(WriteFileBytes(dir + "ro.txt", {1}));
  ASSERT_TRUE(SetFileAttributesA((dir + "ro.txt").c_str(), kAttrReadOnly));
  EXPECT_TRUE(FileExists((dir + "f.txt").c_str()));
  EXPECT_TRUE(FileExists((dir + "F.TXT").c_str()));
  EXPECT_TRUE(FileExists((dir + "ro.txt").c_str()));
  EXPECT_FALSE(FileExists((dir + "sub").c_str()));
  EXPECT_FALSE(FileExists((dir + "none.txt").c_str()));
  EXPECT_FALSE(FileExists((dir + "none\\f.txt").c_str()));
  EXPECT_FALSE(FileExists(nullptr));
  RemoveDirectoryA((dir + "sub").c_str());
}

TEST_F(FileUtilsTest, SizeIsReadWithoutAskingForData) {
  const std::string dir = Scratch();
  const std::string path = dir + "s.bin";
  // 70000 needs 17 bits (0x11170), so a size cut to 16 bits would read 4464 and fail.
  ASSERT_TRUE(WriteFileBytes(path, std::vector<std::uint8_t>(70000, 0xAB)));
  EXPECT_EQ(GetFileSize32(path.c_str()), 70000u);
  {
    // Another program holds it exclusively: no data access is asked, so the
    // size is still read.
    OtherProgramHold hold(path, kGenericRead | kGenericWrite, 0);
    ASSERT_TRUE(hold.IsHeld());
    EXPECT_EQ(GetFileSize32(path.c_str()), 70000u);
  }
  // An empty file gives 0, the same value every failure below gives, so the result alone cannot
  // tell an empty file from a missing one.
  ASSERT_TRUE(WriteFileBytes(dir + "empty.bin", {}));
  EXPECT_EQ(GetFileSize32((dir + "empty.bin").c_str()), 0u);
  ASSERT_TRUE(CreateDirectoryA((dir + "sub").c_str()));
  EXPECT_EQ(GetFileSize32((dir + "sub").c_str()), 0u) << "a folder cannot be opened as a file";
  EXPECT_EQ(GetFileSize32((dir + "none.bin").c_str()), 0u);
  EXPECT_EQ(GetFileSize32(nullptr), 0u);
  RemoveDirectoryA((dir + "sub").c_str());
}

TEST_F(FileUtilsTest, SetFileTimesGivesAllThreeTimesTheOneTime) {
  const std::string path = Scratch() + "t.bin";
  ASSERT_TRUE(WriteFileBytes(path, {1, 2, 3}));
  // 2009-08-07 06:05:04.3210987 UTC: every 100 ns digit matters.
  const FileTime stamp = FileTime::FromValue(128941515043210987ull);
  // Equality is on Value(), the whole 64-bit count, so all three times must keep the stamp down to
  // the last unit.
  ASSERT_TRUE(SetFileTimes(path.c_str(), &stamp));
  FileTime creation, access, write;
  ASSERT_TRUE(GetFileTimes(path.c_str(), &creation, &access, &write));
  EXPECT_EQ(creation.Value(), stamp.Value());
  EXPECT_EQ(access.Value(), stamp.Value());
  EXPECT_EQ(write.Value(), stamp.Value());
  // Each output is optional.
  FileTime only;
  // Null outputs are skipped: asking for one output, or for none at all, still succeeds.
  EXPECT_TRUE(GetFileTimes(path.c_str(), nullptr, nullptr, &only));
  EXPECT_EQ(only.Value(), stamp.Value());
  EXPECT_TRUE(GetFileTimes(path.c_str(), nullptr, nullptr, nullptr));
  EXPECT_EQ(ReadFileBytes(path), (std::vector<std::uint8_t>{1, 2, 3})) << "content untouched";
}

TEST_F(FileUtilsTest, TimesRefusedWhereTheFileCannotBeOpenedSo) {
  const std::string dir = Scratch();
  const std::string path = dir + "t.bin";
  ASSERT_TRUE(WriteFileBytes(path, {1}));
  const FileTime stamp = FileTime::FromValue(130000000000000000ull);
  FileTime t;
  EXPECT_FALSE(SetFileTimes(nullptr, &stamp));
  // Each of these returns false: a null path, a null stamp, or a name that does not exist.
  EXPECT_FALSE(SetFileTimes(path.c_str(), nullptr));
  EXPECT_FALSE(SetFileTimes((dir + "none.bin").c_str(), &stamp));
  EXPECT_FALSE(GetFileTimes((dir + "none.bin").c_str(), &t, &t, &t));
  EXPECT_FALSE(GetFileTimes(nullptr, &t, &t, &t));
  {
    // A reader elsewhere: reading is shared, but this opens without sharing.
    OtherProgramHold hold(path, kGenericRead, kFileShareRead | kFileShareWrite);
    ASSERT_TRUE(hold.IsHeld());
    // Getting fails as well as setting: the reader's access clashes with an open that shares
    // nothing, even when that open only reads.
    EXPECT_FALSE(GetFileTimes(path.c_str(), &t, &t, &t));
    EXPECT_FALSE(SetFileTimes(path.c_str(), &stamp));
  }
  ASSERT_TRUE(WriteFileBytes(dir + "ro.bin", {1}));
  ASSERT_TRUE(SetFileAttributesA((dir + "ro.bin").c_str(), kAttrReadOnly));
  EXPECT_FALSE(SetFileTimes((dir + "ro.bin").c_str(), &stamp)) << "read-only: no write handle";
  // The times of a read-only file can still be read; only setting them needs a write open.
  EXPECT_TRUE(GetFileTimes((dir + "ro.bin").c_str(), &t, nullptr, nullptr));
}

// A file counts as locked when an exclusive write open of it would be refused, which is why a
// read-only file that nobody holds is locked.
TEST_F(FileUtilsTest, LockedMeansNoExclusiveWriteHandle) {
  const std::string dir = Scratch();
  const std::string path = dir + "l.bin";
  ASSERT_TRUE(WriteFileBytes(path, {1}));
  ASSERT_TRUE(CreateDirectoryA((dir + "sub").c_str()));
  ASSERT_TRUE(WriteFileBytes(dir + "ro.bin", {1}));
  ASSERT_TRUE(SetFileAttributesA((dir + "ro.bin").c_str(), kAttrReadOnly));

  EXPECT_FALSE(IsFileLocked(path.c_str()));
  // A missing name, a folder and a null path all answer false, unlike the read-only file, so
  // failing to open is not by itself a lock.
  EXPECT_FALSE(IsFileLocked((dir + "none.bin").c_str()));
  EXPECT_FALSE(IsFileLocked((dir + "sub").c_str()));
  EXPECT_FALSE(IsFileLocked(nullptr));
  EXPECT_TRUE(IsFileLocked((dir + "ro.bin").c_str()));

  struct Case {
    const char* holder;
    Dword access;
    Dword share;
    bool locked;
  };
  // A holder with no data access is not checked against share modes, so it leaves the exclusive
  // write open possible and the file unlocked.
  const Case cases[] = {
      {"a running program's own file (read, shares reading)", kGenericRead, kFileShareRead, true},
      {"a writer that shares everything", kGenericWrite, kFileShareRead | kFileShareWrite, true},
      {"an exclusive reader", kGenericRead, 0, true},
      {"a handle with no data access", 0, 0, false},
  };
  for (const Case& c : cases) {
    // The hold lives for one loop pass, so each case starts with the file released.
    OtherProgramHold hold(path, c.access, c.share);
    ASSERT_TRUE(hold.IsHeld()) << c.holder;
    EXPECT_EQ(IsFileLocked(path.c_str()), c.locked) << c.holder;
  }
  EXPECT_FALSE(IsFileLocked(path.c_str())) << "released again";
  RemoveDirectoryA((dir + "sub").c_str());
}

// IsFileHeldOpen differs from IsFileLocked on a read-only file that nobody has: that file is
// locked but not held, so held must mean another handle with data access.
TEST_F(FileUtilsTest, HeldOpenMeansAnotherHandleNotMerelyReadOnly) {
  const std::string dir = Scratch();
  ASSERT_TRUE(CreateDirectoryA((dir + "sub").c_str()));
  EXPECT_FALSE(IsFileHeldOpen((dir + "none.bin").c_str()));
  EXPECT_FALSE(IsFileHeldOpen((dir + "sub").c_str()));
  EXPECT_FALSE(IsFileHeldOpen(nullptr));

  struct Case {
    const char* holder;  // null: nobody
    bool readOnly;
    Dword access;
    Dword share;
    bool held;
  };
  const Case cases[] = {
      {nullptr, false, 0, 0, false},
      {nullptr, true, 0, 0, false},  // locked for writing, yet nobody has it
      {"a running program's own file (read, shares reading)", false, kGenericRead, kFileShareRead, true},
      {"a writer that shares everything", false, kGenericWrite, kFileShareRead | kFileShareWrite, true},
      {"an exclusive reader", false, kGenericRead, 0, true},
      {"a handle with no data access", false, 0, 0, false},
      {"a reader of a read-only file", true, kGenericRead, kFileShareRead, true},
      {"a reader that shares everything, read-only file", true, kGenericRead,
       kFileShareRead | kFileShareWrite | kFileShareDelete, true},
      {"no data access, read-only file", true, 0, kFileShareRead, false},
  };
  // Each case gets its own file, f0.bin, f1.bin and so on, so a case that leaves a file behind
  // does not disturb the next.
  int n = 0;
  for (const Case& c : cases) {
    const std::string label = c.holder ? c.holder : (c.readOnly ? "read-only, nobody" : "nobody");
    const std::string path = dir + "f" + std::to_string(n++) + ".bin";
    ASSERT_TRUE(WriteFileBytes(path, {1})) << label;
    if (c.readOnly) ASSERT_TRUE(SetFileAttributesA(path.c_str(), kAttrReadOnly)) << label;
    {
      // The holder is optional: it stays empty for the nobody cases and is destroyed at the end of
      // this block, before the released check below.
      std::unique_ptr<OtherProgramHold> hold;
      if (c.holder) {
        hold = std::make_unique<OtherProgramHold>(path, c.access, c.share);
        ASSERT_TRUE(hold->IsHeld()) << label;
      }
      EXPECT_EQ(IsFileHeldOpen(path.c_str()), c.held) << label;
      // The read-only bit must still be as the case set it after the probe.
      EXPECT_EQ((GetFileAttributesA(path.c_str()) & kAttrReadOnly) != 0, c.readOnly)
          << label << ": attributes untouched";
    }
    EXPECT_FALSE(IsFileHeldOpen(path.c_str())) << label << ": released";
    // The bit is cleared first because a read-only file refuses deletion.
    SetFileAttributesA(path.c_str(), kAttrNormal);
    DeleteFileA(path.c_str());
  }
  RemoveDirectoryA((dir + "sub").c_str());
}

// The separator is added only when the text's last character is not already it. This is judged by
// whole characters, so a trail byte equal to the separator does not count.
TEST_F(FileUtilsTest, AppendSeparatorAddsOneCharacterOnce) {
  struct Case {
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"C:\\Data", "C:\\Data\\"},
      {"C:\\Data\\", "C:\\Data\\"},
      {"", "\\"},
      {"\\", "\\"},
      // "表" is 0x95 0x5C: its second byte is no separator, so one is added.
      {"C:\\\x95\x5C", "C:\\\x95\x5C\\"},
      {"C:\\\x95\x5C\\", "C:\\\x95\x5C\\"},
      // A lone lead byte at the end is one character of its own.
      {"C:\\a\x95", "C:\\a\x95\\"},
  };
  for (const Case& c : cases) {
    PathText text(c.before);
    EXPECT_TRUE(AppendSeparator(&text, '\\')) << c.before;
    EXPECT_EQ(text.str(), c.after) << c.before;
  }
  // The separator is a parameter, and a FixedText of another width takes it as PathText does.
  FixedText<8> other("a/b");
  EXPECT_TRUE(AppendSeparator(&other, '/'));
  EXPECT_EQ(other.str(), "a/b/");
  // A null text is refused.
  EXPECT_FALSE(AppendSeparator(static_cast<PathText*>(nullptr), '\\'));
}

// FixedText<N> keeps room for a terminator, so it holds at most N-1 characters; when adding would
// go past that, the call fails and leaves the text unchanged.
TEST_F(FileUtilsTest, AppendSeparatorNeverOverrunsTheWidth) {
  FixedText<5> full("abcd");  // four characters: the most a 5-byte buffer holds
  EXPECT_FALSE(AppendSeparator(&full, '\\'));
  EXPECT_EQ(full.str(), "abcd") << "left as it was";
  FixedText<5> fullWithSeparator("abc\\");
  // A full text that already ends in the separator needs no room, so the call succeeds.
  EXPECT_TRUE(AppendSeparator(&fullWithSeparator, '\\')) << "nothing to add";
  FixedText<5> room("abc");
  EXPECT_TRUE(AppendSeparator(&room, '\\'));
  EXPECT_EQ(room.str(), "abc\\");
  // A width of one holds only the terminator, so even an empty text cannot take a separator,
  // unlike the empty PathText above.
  FixedText<1> none;
  EXPECT_FALSE(AppendSeparator(&none, '\\'));
  EXPECT_TRUE(none.empty());
}

}  // namespace

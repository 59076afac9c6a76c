// Moving and deleting files that other programs hold open, comparing file
// times, and which names are the same file: what the file replacement relies
// on, the same on both backends.
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/files.h"
#include "tests/conformance/support.h"

namespace {

using conformance::OtherProgramHold;
using conformance::PlatformTest;
using namespace platform;
using Bytes = std::vector<std::uint8_t>;

class FileMoveTest : public PlatformTest {
 protected:
  bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != kInvalidFileAttributes; }
};

TEST_F(FileMoveTest, CompareFileTimeComparesUnsignedSixtyFourBitCounts) {
  struct Case {
    FileTime a, b;
    long expected;
  };
  const Case cases[] = {
      {{5, 1}, {5, 1}, 0},
      {{4, 1}, {5, 1}, -1},
      {{6, 1}, {5, 1}, 1},
      {{0xFFFFFFFFu, 1}, {0, 2}, -1},           // the low half does not decide alone
      {{0, 2}, {0xFFFFFFFFu, 1}, 1},
      {{5, 0x80000000u}, {6, 1}, 1},            // the high half's top bit is no sign
      {{0xFFFFFFFFu, 0xFFFFFFFFu}, {0, 0}, 1},
      {{0, 0}, {1, 0}, -1},
      {{0x80000000u, 0}, {0x7FFFFFFFu, 0}, 1},  // nor is the low half's
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareFileTime(&c.a, &c.b), c.expected)
        << std::hex << c.a.high << ":" << c.a.low << " against " << c.b.high << ":" << c.b.low;
  }
}

TEST_F(FileMoveTest, ASourceHeldByAnotherProgramMovesOnlyWhenItSharesDeletion) {
  const std::string dir = Scratch();
  ASSERT_TRUE(CreateDirectoryA((dir + "other").c_str()));
  struct Case {
    const char* holder;
    Dword access;
    Dword share;
    const char* to;
    Dword error;  // 0: the move succeeds
  };
  const Case cases[] = {
      {"a reader sharing reading", kGenericRead, kFileShareRead, "moved.txt", err::kSharingViolation},
      {"a reader sharing reading and writing", kGenericRead, kFileShareRead | kFileShareWrite,
       "moved.txt", err::kSharingViolation},
      {"a writer sharing reading and writing", kGenericWrite, kFileShareRead | kFileShareWrite,
       "moved.txt", err::kSharingViolation},
      {"a reader into another folder", kGenericRead, kFileShareRead, "other\\moved.txt",
       err::kSharingViolation},
      {"a reader sharing deletion", kGenericRead, kFileShareRead | kFileShareDelete, "moved.txt", 0},
      {"a writer sharing everything", kGenericWrite,
       kFileShareRead | kFileShareWrite | kFileShareDelete, "moved.txt", 0},
      {"a reader sharing deletion, into another folder", kGenericRead,
       kFileShareRead | kFileShareDelete, "other\\moved.txt", 0},
      {"a handle without data access", 0, 0, "moved.txt", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holder);
    const std::string from = dir + "held.txt";
    const std::string to = dir + c.to;
    ASSERT_TRUE(WriteFileBytes(from, {'h', 'e', 'l', 'd'}));
    Track(to);
    {
      OtherProgramHold hold(from, c.access, c.share);
      ASSERT_TRUE(hold.IsHeld());
      EXPECT_EQ(MoveFileA(from.c_str(), to.c_str()), c.error == 0);
      if (c.error) {
        EXPECT_EQ(GetLastError(), c.error);
      }
    }
    // Once the holder has let go, the file is wherever the move left it.
    EXPECT_EQ(Exists(from), c.error != 0);
    EXPECT_EQ(Exists(to), c.error == 0);
    EXPECT_EQ(ReadFileBytes(c.error ? from : to), (Bytes{'h', 'e', 'l', 'd'}));
    if (c.error == 0) {
      ASSERT_TRUE(DeleteFileA(to.c_str()));
    }
  }
  RemoveDirectoryA((dir + "other").c_str());
}

TEST_F(FileMoveTest, AnExistingDestinationIsNeverReplaced) {
  const std::string dir = Scratch();
  const std::string from = dir + "new.txt";
  const std::string to = dir + "installed.txt";
  ASSERT_TRUE(WriteFileBytes(from, {'n'}));
  ASSERT_TRUE(WriteFileBytes(to, {'o', 'l', 'd'}));
  EXPECT_FALSE(MoveFileA(from.c_str(), to.c_str()));
  EXPECT_EQ(GetLastError(), err::kAlreadyExists);
  {
    OtherProgramHold hold(to, kGenericRead, kFileShareRead);
    ASSERT_TRUE(hold.IsHeld());
    EXPECT_FALSE(MoveFileA(from.c_str(), to.c_str()));
    EXPECT_EQ(GetLastError(), err::kAlreadyExists) << "held or not, the name is taken";
  }
  {
    // The source held without shared deletion: its own sharing is checked
    // first, whatever the destination.
    OtherProgramHold hold(from, kGenericRead, kFileShareRead);
    ASSERT_TRUE(hold.IsHeld());
    EXPECT_FALSE(MoveFileA(from.c_str(), to.c_str()));
    EXPECT_EQ(GetLastError(), err::kSharingViolation);
  }
  EXPECT_EQ(ReadFileBytes(to), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(ReadFileBytes(from), (Bytes{'n'}));
}

TEST_F(FileMoveTest, MissingSourceAndMissingFolderAreTold) {
  const std::string dir = Scratch();
  ASSERT_TRUE(WriteFileBytes(dir + "a.txt", {1}));
  EXPECT_FALSE(MoveFileA((dir + "none.txt").c_str(), (dir + "b.txt").c_str()));
  EXPECT_EQ(GetLastError(), err::kFileNotFound);
  EXPECT_FALSE(MoveFileA((dir + "a.txt").c_str(), (dir + "none\\b.txt").c_str()));
  EXPECT_EQ(GetLastError(), err::kPathNotFound);
  // A change of letter case only, and a read-only file: both move.
  Track(dir + "A.TXT");
  EXPECT_TRUE(MoveFileA((dir + "a.txt").c_str(), (dir + "A.TXT").c_str()));
  ASSERT_TRUE(SetFileAttributesA((dir + "A.TXT").c_str(), kAttrReadOnly));
  Track(dir + "ro.txt");
  EXPECT_TRUE(MoveFileA((dir + "A.TXT").c_str(), (dir + "ro.txt").c_str()));
  EXPECT_EQ(GetFileAttributesA((dir + "ro.txt").c_str()) & kAttrReadOnly, kAttrReadOnly);
}

// A folder's content is all of it, whatever names its neighbours have: "A B"
// and "AB" sort between "A" and "A\x" by their bytes.
TEST_F(FileMoveTest, AFolderMovesAndStaysFullWithAllItsContent) {
  const std::string dir = Scratch();
  for (const char* folder : {"A", "AB", "A B"}) ASSERT_TRUE(CreateDirectoryA((dir + folder).c_str()));
  ASSERT_TRUE(WriteFileBytes(dir + "A\\x.txt", {'x'}));
  ASSERT_TRUE(WriteFileBytes(dir + "AB\\y.txt", {'y'}));
  ASSERT_TRUE(WriteFileBytes(dir + "A B\\z.txt", {'z'}));
  EXPECT_FALSE(RemoveDirectoryA((dir + "A").c_str()));
  EXPECT_EQ(GetLastError(), err::kDirNotEmpty);
  ASSERT_TRUE(MoveFileA((dir + "A").c_str(), (dir + "D").c_str()));
  Track(dir + "D\\x.txt");
  EXPECT_EQ(ReadFileBytes(dir + "D\\x.txt"), (Bytes{'x'}));
  EXPECT_FALSE(Exists(dir + "A\\x.txt"));
  EXPECT_FALSE(Exists(dir + "A"));
  EXPECT_EQ(ReadFileBytes(dir + "AB\\y.txt"), (Bytes{'y'}));
  EXPECT_EQ(ReadFileBytes(dir + "A B\\z.txt"), (Bytes{'z'}));
  for (const char* file : {"D\\x.txt", "AB\\y.txt", "A B\\z.txt"}) EXPECT_TRUE(DeleteFileA((dir + file).c_str()));
  for (const char* folder : {"D", "AB", "A B"}) EXPECT_TRUE(RemoveDirectoryA((dir + folder).c_str()));
}

// A target held with shared deletion can be deleted, but its name stays taken
// until the holder lets go: the new file cannot be moved in meanwhile, and
// the old one is gone afterwards. This is how an installed file can be lost.
TEST_F(FileMoveTest, ADeletedFileThatIsStillHeldKeepsItsNameUntilReleased) {
  const std::string dir = Scratch();
  const std::string target = dir + "installed.dll";
  const std::string fresh = dir + "new.tmp";
  ASSERT_TRUE(WriteFileBytes(target, {'o', 'l', 'd'}));
  ASSERT_TRUE(WriteFileBytes(fresh, {'n', 'e', 'w'}));
  {
    OtherProgramHold hold(target, kGenericRead, kFileShareRead | kFileShareDelete);
    ASSERT_TRUE(hold.IsHeld());
    EXPECT_TRUE(DeleteFileA(target.c_str()));
    EXPECT_FALSE(MoveFileA(fresh.c_str(), target.c_str()));
    EXPECT_EQ(GetLastError(), err::kAlreadyExists);
    FileHandle again = CreateFileA(target.c_str(), kGenericWrite, 0, kCreateAlways, kAttrNormal);
    EXPECT_FALSE(again.IsValid()) << "nothing is made under the taken name";
  }
  EXPECT_FALSE(Exists(target)) << "gone once released";
  EXPECT_TRUE(MoveFileA(fresh.c_str(), target.c_str()));
  Track(target);
  EXPECT_EQ(ReadFileBytes(target), (Bytes{'n', 'e', 'w'}));
}

// Names are compared character by character in code page 932: the second
// byte of a double-byte character is no letter of its own, the double-byte
// letters have case, and a character the code page spells twice is one.
TEST_F(FileMoveTest, NamesAreTheSameFileExactlyAsWindowsFoldsThem) {
  const std::string dir = Scratch();
  struct Case {
    const char* what;
    const char* made;
    const char* asked;
    bool same;
  };
  const Case cases[] = {
      {"ASCII letters", "abc.txt", "ABC.TXT", true},
      {"trail bytes 41 and 61 (ア, ヂ)", "\x83\x41.txt", "\x83\x61.txt", false},
      {"trail bytes 5C and 7C", "\x95\x5C.txt", "\x95\x7C.txt", false},
      {"full-width a and A", "\x82\x81.txt", "\x82\x60.txt", true},
      {"full-width z and Z", "\x82\x9A.txt", "\x82\x79.txt", true},
      {"Greek alpha and Alpha", "\x83\xBF.txt", "\x83\x9F.txt", true},
      {"Cyrillic a and A", "\x84\x70.txt", "\x84\x40.txt", true},
      {"Cyrillic ya and YA (past the gap at 84 7F)", "\x84\x91.txt", "\x84\x60.txt", true},
      {"small and capital Roman one", "\xFA\x40.txt", "\x87\x54.txt", true},
      {"two spellings of Roman one", "\x87\x54.txt", "\xFA\x4A.txt", true},
      {"two spellings of small Roman one", "\xEE\xEF.txt", "\xFA\x40.txt", true},
      {"three spellings of because (81 E6)", "\x81\xE6.txt", "\x87\x9A.txt", true},
      {"three spellings of because (FA 5B)", "\x81\xE6.txt", "\xFA\x5B.txt", true},
      {"two spellings of a kanji (ED 40, FA 5C)", "\xED\x40.txt", "\xFA\x5C.txt", true},
      {"hiragana and katakana a", "\x82\xA0.txt", "\x83\x40.txt", false},
      {"half-width kana", "\xB1.txt", "\xB2.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string made = dir + c.made;
    ASSERT_TRUE(WriteFileBytes(made, {'x'}));
    EXPECT_EQ(Exists(dir + c.asked), c.same);
    FileHandle f = CreateFileA((dir + c.asked).c_str(), kGenericWrite, 0, kCreateNew, kAttrNormal);
    EXPECT_EQ(f.IsValid(), !c.same) << "a new file is made only under a different name";
    if (f.IsValid()) {
      f.Reset();
      EXPECT_TRUE(DeleteFileA((dir + c.asked).c_str()));
    }
    EXPECT_TRUE(DeleteFileA(made.c_str()));
  }
}

}  // namespace

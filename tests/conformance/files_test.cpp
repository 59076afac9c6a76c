// Files and folders: creation, attributes, deletion, temporary names, case.
#include <string>

#include "formats/file_name.h"
#include "platform/error.h"
#include "platform/files.h"
#include "tests/conformance/support.h"

namespace {

using conformance::PlatformTest;
using namespace platform;

class FileTest : public PlatformTest {};

// The read-only and folder bits of a path. The archive bit is left out: Wine
// reports it on every file whatever was set, where Windows keeps what was set.
Dword KeyAttributes(const std::string& path) {
  const Dword a = GetFileAttributesA(path.c_str());
  // The invalid value passes through unmasked, so a missing path never reads as 0, the answer for
  // a plain file.
  return a == kInvalidFileAttributes ? a : a & (kAttrReadOnly | kAttrDirectory);
}

TEST_F(FileTest, NewFileIsArchivedAndReadsBack) {
  const std::string path = Scratch() + "a.txt";
  const std::vector<std::uint8_t> content = {'h', 'e', 'l', 'l', 'o', 0, 0xFF};
  ASSERT_TRUE(WriteFileBytes(path, content));
  // The archive bit is checked on the raw attributes here, since KeyAttributes drops it.
  EXPECT_TRUE(GetFileAttributesA(path.c_str()) & kAttrArchive);
  EXPECT_EQ(KeyAttributes(path), 0u);
  // The content holds a 0 and a 0xFF byte, so the round trip must be byte for byte.
  EXPECT_EQ(ReadFileBytes(path), content);
}

TEST_F(FileTest, NamesAreCaseInsensitive) {
  const std::string dir = Scratch();
  ASSERT_TRUE(WriteFileBytes(dir + "Mixed.Txt", {1}));
  EXPECT_NE(GetFileAttributesA((dir + "MIXED.TXT").c_str()), kInvalidFileAttributes);
  EXPECT_NE(GetFileAttributesA((dir + "mixed.txt").c_str()), kInvalidFileAttributes);
  // Reading through a third casing reaches the same one-byte file.
  EXPECT_EQ(ReadFileBytes(dir + "mIxEd.tXt"), (std::vector<std::uint8_t>{1}));
}

TEST_F(FileTest, FolderIsNotAFileAndCannotBeOpenedAsOne) {
  const std::string dir = Scratch();
  const std::string sub = dir + "sub";
  ASSERT_TRUE(CreateDirectoryA(sub.c_str()));
  EXPECT_TRUE(GetFileAttributesA(sub.c_str()) & kAttrDirectory);
  // A second create of the same folder fails with already-exists. The folder cannot be opened as a
  // file or deleted by DeleteFileA; only RemoveDirectoryA removes it.
  EXPECT_FALSE(CreateDirectoryA(sub.c_str()));
  EXPECT_EQ(GetLastError(), err::kAlreadyExists);
  FileHandle f = CreateFileA(sub.c_str(), kGenericRead, kFileShareRead, kOpenExisting, kAttrNormal);
  EXPECT_FALSE(f.IsValid());
  EXPECT_EQ(GetLastError(), err::kAccessDenied);
  EXPECT_FALSE(DeleteFileA(sub.c_str()));
  EXPECT_TRUE(RemoveDirectoryA(sub.c_str()));
}

TEST_F(FileTest, MissingFileAndMissingFolderAreTold) {
  const std::string dir = Scratch();
  EXPECT_EQ(GetFileAttributesA((dir + "none.txt").c_str()), kInvalidFileAttributes);
  // A missing last name gives file-not-found and a missing folder on the way gives path-not-found;
  // the same split holds for the open and the delete below.
  EXPECT_EQ(GetLastError(), err::kFileNotFound);
  EXPECT_EQ(GetFileAttributesA((dir + "none\\x.txt").c_str()), kInvalidFileAttributes);
  EXPECT_EQ(GetLastError(), err::kPathNotFound);
  // Even create-always does not make the missing folder.
  FileHandle f = CreateFileA((dir + "none\\x.txt").c_str(), kGenericWrite, 0, kCreateAlways,
                             kAttrNormal);
  EXPECT_FALSE(f.IsValid());
  EXPECT_EQ(GetLastError(), err::kPathNotFound);
  EXPECT_FALSE(DeleteFileA((dir + "none.txt").c_str()));
  EXPECT_EQ(GetLastError(), err::kFileNotFound);
}

TEST_F(FileTest, ReadOnlyFileRefusesWritingAndDeletion) {
  const std::string path = Scratch() + "ro.txt";
  ASSERT_TRUE(WriteFileBytes(path, {7}));
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), kAttrReadOnly));
  EXPECT_EQ(KeyAttributes(path), kAttrReadOnly);
  // A read-only file refuses a write open and deletion with access-denied, yet a read open still
  // works.
  FileHandle f = CreateFileA(path.c_str(), kGenericWrite, 0, kOpenExisting, kAttrNormal);
  EXPECT_FALSE(f.IsValid());
  EXPECT_EQ(GetLastError(), err::kAccessDenied);
  EXPECT_FALSE(DeleteFileA(path.c_str()));
  EXPECT_EQ(GetLastError(), err::kAccessDenied);
  FileHandle r = CreateFileA(path.c_str(), kGenericRead, kFileShareRead, kOpenExisting, kAttrNormal);
  EXPECT_TRUE(r.IsValid());
  // The read handle shares only reading, so it is closed first; if it were still held, the delete
  // below would be a sharing violation.
  r.Reset();
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), kAttrNormal));
  EXPECT_EQ(KeyAttributes(path), 0u);
  EXPECT_TRUE(DeleteFileA(path.c_str()));
}

TEST_F(FileTest, ShareModesDecideWhoElseMayOpen) {
  const std::string path = Scratch() + "s.txt";
  ASSERT_TRUE(WriteFileBytes(path, {1, 2}));
  {
    // An exclusive holder shares nothing, so both a second open and a delete fail with a sharing
    // violation.
    FileHandle exclusive = CreateFileA(path.c_str(), kGenericRead, 0, kOpenExisting, kAttrNormal);
    ASSERT_TRUE(exclusive.IsValid());
    FileHandle second = CreateFileA(path.c_str(), kGenericRead, kFileShareRead, kOpenExisting,
                                    kAttrNormal);
    EXPECT_FALSE(second.IsValid());
    EXPECT_EQ(GetLastError(), err::kSharingViolation);
    EXPECT_FALSE(DeleteFileA(path.c_str()));
    EXPECT_EQ(GetLastError(), err::kSharingViolation);
  }
  {
    FileHandle reader = CreateFileA(path.c_str(), kGenericRead, kFileShareRead, kOpenExisting,
                                    kAttrNormal);
    ASSERT_TRUE(reader.IsValid());
    FileHandle writer = CreateFileA(path.c_str(), kGenericWrite, kFileShareRead | kFileShareWrite,
                                    kOpenExisting, kAttrNormal);
    EXPECT_FALSE(writer.IsValid()) << "the reader does not share writing";
    // A second reader opens because each handle shares reading and asks for nothing more.
    FileHandle reader2 = CreateFileA(path.c_str(), kGenericRead, kFileShareRead, kOpenExisting,
                                     kAttrNormal);
    EXPECT_TRUE(reader2.IsValid());
    // Asking for no data access is not checked against the share modes.
    FileHandle query = CreateFileA(path.c_str(), 0, kFileShareRead, kOpenExisting, kAttrNormal);
    EXPECT_TRUE(query.IsValid());
  }
  // All handles were closed at the ends of the blocks above, so the delete succeeds.
  EXPECT_TRUE(DeleteFileA(path.c_str()));
}

TEST_F(FileTest, CreateDispositions) {
  const std::string path = Scratch() + "d.txt";
  Track(path);
  {
    FileHandle f = CreateFileA(path.c_str(), kGenericWrite, 0, kCreateNew, kAttrNormal);
    ASSERT_TRUE(f.IsValid());
    // A create-new that succeeds leaves the last error at 0.
    EXPECT_EQ(GetLastError(), 0u);
    Dword w = 0;
    ASSERT_TRUE(WriteFile(f, "abcdef", 6, &w));
  }
  FileHandle again = CreateFileA(path.c_str(), kGenericWrite, 0, kCreateNew, kAttrNormal);
  EXPECT_FALSE(again.IsValid());
  // Create-new on an existing file fails with file-exists. Create-always and open-always succeed
  // on it and report already-exists through the last error instead.
  EXPECT_EQ(GetLastError(), err::kFileExists);
  {
    FileHandle f = CreateFileA(path.c_str(), kGenericWrite, 0, kCreateAlways, kAttrNormal);
    ASSERT_TRUE(f.IsValid());
    EXPECT_EQ(GetLastError(), err::kAlreadyExists);
    EXPECT_EQ(GetFileSize(f, nullptr), 0u) << "CREATE_ALWAYS truncates";
  }
  {
    FileHandle f = CreateFileA(path.c_str(), kGenericRead, 0, kOpenAlways, kAttrNormal);
    ASSERT_TRUE(f.IsValid());
    EXPECT_EQ(GetLastError(), err::kAlreadyExists);
  }
  FileHandle missing = CreateFileA((path + "x").c_str(), kGenericRead, 0, kOpenExisting, kAttrNormal);
  EXPECT_FALSE(missing.IsValid());
  EXPECT_EQ(GetLastError(), err::kFileNotFound);
}

TEST_F(FileTest, TempFileNameCreatesTheFile) {
  const std::string dir = Scratch();
  char name[kMaxPath] = {};
  // A unique number of 0 makes the call pick the name and create the file. Only the first three
  // letters of the prefix are used, so "tmpxyz" gives a name that starts with the folder plus
  // "tmp" and ends in ".tmp".
  const unsigned n = GetTempFileNameA(dir.c_str(), "tmpxyz", 0, name);
  ASSERT_NE(n, 0u);
  Track(name);
  const std::string made = name;
  EXPECT_EQ(made.compare(0, dir.size() + 3, dir + "tmp"), 0) << made;
  EXPECT_EQ(made.substr(made.size() - 4), ".tmp");
  EXPECT_EQ(KeyAttributes(made), 0u);
  EXPECT_TRUE(ReadFileBytes(made).empty());
  char second[kMaxPath] = {};
  // The first file now exists, so the second call must choose another name.
  ASSERT_NE(GetTempFileNameA(dir.c_str(), "tmp", 0, second), 0u);
  Track(second);
  EXPECT_STRNE(name, second);
}

TEST_F(FileTest, TempPathEndsInSeparatorAndExists) {
  char temp[kMaxPath] = {};
  const Dword n = GetTempPathA(sizeof temp, temp);
  ASSERT_GT(n, 0u);
  // A length below the buffer size means the whole path fit; it must end in a separator.
  ASSERT_LT(n, sizeof temp);
  EXPECT_EQ(temp[n - 1], '\\');
  EXPECT_TRUE(GetFileAttributesA(temp) & kAttrDirectory);
  char tiny[2] = {};
  // A buffer that is too small gets the size needed counting the terminator, n + 1, rather than
  // the length.
  EXPECT_EQ(GetTempPathA(sizeof tiny, tiny), n + 1) << "too small a buffer asks for the size";
}

// What the file-name rule (formats/file_name.h) says of a final dot or space
// and of 0x7F, on the machine: Windows drops a final dot or space, so such a
// name reaches the file without them, and 0x7F is a character of a name.
TEST_F(FileTest, FinalDotsAndSpacesAreDroppedAnd0x7FIsPartOfAName) {
  const std::string dir = Scratch();
  const struct {
    const char* asked;
    const char* reached;
  } cases[] = {{"dot.", "dot"}, {"space ", "space"}, {"both. .", "both"}, {"x.txt.", "x.txt"}};
  for (const auto& c : cases) {
    // The rule rejects each name, while the machine accepts it by trimming, so writing "both. ."
    // makes "both".
    EXPECT_FALSE(formats::IsWindowsFileName(c.asked)) << c.asked;
    ASSERT_TRUE(WriteFileBytes(dir + c.asked, {1})) << c.asked;
    EXPECT_EQ(ReadFileBytes(dir + c.reached), (std::vector<std::uint8_t>{1})) << c.asked;
    EXPECT_TRUE(DeleteFileA((dir + c.reached).c_str())) << c.asked;
    // After the trimmed name is deleted, the asked name is gone too: both named one file.
    EXPECT_EQ(GetFileAttributesA((dir + c.asked).c_str()), kInvalidFileAttributes) << c.asked;
  }
  const std::string del = "del\x7F";
  EXPECT_TRUE(formats::IsWindowsFileName(del));
  ASSERT_TRUE(WriteFileBytes(dir + del, {2}));
  EXPECT_EQ(ReadFileBytes(dir + del), (std::vector<std::uint8_t>{2}));
  // The 0x7F is kept, so "del" without it names no file.
  EXPECT_EQ(GetFileAttributesA((dir + "del").c_str()), kInvalidFileAttributes);
  EXPECT_TRUE(DeleteFileA((dir + del).c_str()));
}

TEST_F(FileTest, MoveRenamesAndRefusesAnExistingTarget) {
  const std::string dir = Scratch();
  ASSERT_TRUE(WriteFileBytes(dir + "from.txt", {1}));
  ASSERT_TRUE(WriteFileBytes(dir + "other.txt", {2}));
  Track(dir + "to.txt");
  // The refused move comes first, so from.txt is still there for the move that succeeds.
  EXPECT_FALSE(MoveFileA((dir + "from.txt").c_str(), (dir + "other.txt").c_str()));
  EXPECT_EQ(GetLastError(), err::kAlreadyExists);
  ASSERT_TRUE(MoveFileA((dir + "from.txt").c_str(), (dir + "to.txt").c_str()));
  EXPECT_EQ(ReadFileBytes(dir + "to.txt"), (std::vector<std::uint8_t>{1}));
  EXPECT_EQ(GetFileAttributesA((dir + "from.txt").c_str()), kInvalidFileAttributes);
}

}  // namespace

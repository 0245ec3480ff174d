// The host's file services against a real directory: DOS names, attributes, work files, codes.
#include "host/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "testkit/file_times.h"
#include "testkit/testkit.h"

namespace tavrin::host {
namespace {

class HostFilesTest : public ::testing::Test {
 protected:
  // The host path a DOS name opens, relative to the scratch directory.
  std::string Opened(std::string_view name) {
    std::string path;
    DosCode code = HostPathOf(name, path);
    return code == 0 ? path : "error " + std::to_string(code);
  }
  void Write(std::string_view name, std::string_view bytes) {
    DosHandle h = 0;
    ASSERT_EQ(DosCreate(name, h), 0);
    std::uint16_t written = 0;
    ASSERT_EQ(DosWrite(h, bytes.data(), static_cast<std::uint16_t>(bytes.size()), written), 0);
    ASSERT_EQ(DosClose(h), 0);
  }

  testkit::TempDir dir_{true};
};

TEST_F(HostFilesTest, NamesResolveCaseInsensitivelyWithExactMatchFirst) {
  mkdir("Cam", 0755);
  testkit::WriteFileBytes("Cam/Board.Gbr", "1");
  testkit::WriteFileBytes("Cam/TWIN.TXT", "exact");
  testkit::WriteFileBytes("Cam/twin.txt", "lower");
  testkit::WriteFileBytes("Cam/Twin.txt", "mixed");
  testkit::WriteFileBytes("Cam/Case.TXT", "later");
  testkit::WriteFileBytes("Cam/CASE.txt", "first");
  testkit::WriteFileBytes("Cam/\xd0\x9f\xd0\xbb\xd0\xb0\xd1\x82\xd0\xb0.gbr", "2");  // Плата.gbr
  testkit::WriteFileBytes("Cam/my board", "3");
  struct Case {
    const char* dosName;
    const char* hostPath;
  };
  const Case cases[] = {
      {"CAM\\BOARD.GBR", "Cam/Board.Gbr"},  // mixed case on disk, upper-case DOS name
      {"cam/board.gbr", "Cam/Board.Gbr"},   // "/" separates as well
      {"CAM\\TWIN.TXT", "Cam/TWIN.TXT"},    // the exact view wins
      {"CAM\\twin.txt", "Cam/twin.txt"},    // also in lower case
      {"CAM\\TwIn.TXT", "Cam/twin.txt"},    // else the name in lower case
      {"CAM\\CaSe.TXT", "Cam/CASE.txt"},    // else the first match in byte order
      {".\\CAM\\..\\CAM\\BOARD.GBR", "./Cam/../Cam/Board.Gbr"},  // "." and ".." as usual
      {"CAM\\\x8f\xab\xa0\xe2\xa0.GBR", "Cam/\xd0\x9f\xd0\xbb\xd0\xb0\xd1\x82\xd0\xb0.gbr"},
      {"CAM\\\x8f\x8b\x80\x92\x80.GBR", "Cam/\xd0\x9f\xd0\xbb\xd0\xb0\xd1\x82\xd0\xb0.gbr"},
      {"CAM\\MY\xff"
       "BOARD",
       "Cam/my board"},                // a blank is code 255 in the DOS view
      {"C:\\DEV\\NULL", "/dev/null"},  // absolute names start at the root
      {"c:\\dev\\null", "/dev/null"},
      {"NUL", "/dev/null"},           // device names stay devices
      {"CAM\\nul.txt", "/dev/null"},  // in any directory, with any extension
      {"PRN", "/dev/lp0"},
      {"COM2", "/dev/ttyS1"},
      {"CON", "/dev/tty"},
      {"CAM\\MISSING.GBR", "error 2"},
      {"NOWHERE\\BOARD.GBR", "error 3"},
      {"A:\\BOARD.GBR", "error 15"},
      {"1:BOARD.GBR", "error 15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dosName);
    EXPECT_EQ(Opened(c.dosName), c.hostPath);
  }
}

TEST_F(HostFilesTest, NewFilesAreCreatedInLowerCaseAndReplaceTheirMatch) {
  testkit::WriteFileBytes("Board.drl", "old contents");
  Write("BOARD.DRL", "new");  // replaces the existing file of another case
  EXPECT_EQ(testkit::ReadFileBytes("Board.drl"), "new");
  EXPECT_FALSE(testkit::PathExists("board.drl"));
  Write("NEW.DRL", "x");
  EXPECT_TRUE(testkit::PathExists("new.drl"));
  Write("\x8f\x8b\x80\x92\x80.TXT", "y");  // ПЛАТА.TXT
  EXPECT_TRUE(testkit::PathExists("\xd0\xbf\xd0\xbb\xd0\xb0\xd1\x82\xd0\xb0.txt"));
}

TEST_F(HostFilesTest, ExclusiveCreationNeverUsesATakenName) {
  testkit::WriteFileBytes("target.txt", "precious");
  ASSERT_EQ(symlink("target.txt", "tavrin.tmp"), 0);
  ASSERT_EQ(symlink("nothing-here", "dangling.tmp"), 0);
  testkit::WriteFileBytes("Other.TMP", "stray");
  DosHandle h = 0;
  EXPECT_EQ(DosCreateNew("TAVRIN.TMP", h), kFileExists);    // a planted link
  EXPECT_EQ(DosCreateNew("DANGLING.TMP", h), kFileExists);  // a link to nowhere
  EXPECT_EQ(DosCreateNew("OTHER.TMP", h), kFileExists);     // a file in another case
  EXPECT_EQ(testkit::ReadFileBytes("target.txt"), "precious");
  EXPECT_FALSE(testkit::PathExists("nothing-here"));
  EXPECT_EQ(testkit::ReadFileBytes("Other.TMP"), "stray");

  String255 created;
  ASSERT_EQ(DosCreateNew("TAVRIN.TM2", h, &created), 0);
  EXPECT_EQ(DosClose(h), 0);
  EXPECT_TRUE(testkit::PathExists("tavrin.tm2"));
  std::string expected = "C:" + dir_.path() + "/tavrin.tm2";  // as the host spells it
  for (char& c : expected) c = c == '/' ? '\\' : c;
  EXPECT_EQ(created, expected);
  EXPECT_EQ(DosCreateNew("TAVRIN.TM2", h), kFileExists);  // a second run takes another name
}

TEST_F(HostFilesTest, AWorkFileHasNoNameOnDiskUntilItReplacesTheTarget) {
  testkit::WriteFileBytes("board.drl", "older drill file");
  testkit::WriteFileBytes("taken.tmp", "another run's");
  DosHandle h = 0;
  EXPECT_EQ(DosCreateWork("TAKEN.TMP", h), kFileExists);  // a taken name is left alone
  String255 created;
  ASSERT_EQ(DosCreateWork("TAVRIN.TM2", h, &created), 0);
  EXPECT_EQ(DosCreateWork("TAVRIN.TM2", h), kFileExists);     // the name is the run's already
  std::string expected = "C:" + dir_.path() + "/tavrin.tm2";  // messages name it as before
  for (char& c : expected) c = c == '/' ? '\\' : c;
  EXPECT_EQ(created, expected);
  std::uint16_t written = 0;
  ASSERT_EQ(DosWrite(h, "new drill", 9, written), 0);
  ASSERT_EQ(DosClose(h), 0);
  EXPECT_EQ(DosWorkFilesHeld(), 1u);
  // Nothing on disk but the files that were there: a killed run leaves nothing.
  EXPECT_FALSE(testkit::PathExists("tavrin.tm2"));
  // The name reaches the file for reading it again and for its attributes.
  ASSERT_EQ(DosOpen("TAVRIN.TM2", kOpenReadWrite, h), 0);
  char bytes[16] = {};
  std::uint16_t got = 0;
  ASSERT_EQ(DosRead(h, bytes, sizeof bytes, got), 0);
  EXPECT_EQ(std::string(bytes, got), "new drill");
  ASSERT_EQ(DosClose(h), 0);
  std::uint8_t attributes = 0;
  ASSERT_EQ(DosGetAttributes("TAVRIN.TM2", attributes), 0);
  EXPECT_EQ(attributes, kArchive);
  // The replacement: the older file is whole until the one rename, and no
  // other name is left in the directory.
  ASSERT_EQ(DosReplace("TAVRIN.TM2", "BOARD.DRL"), 0);
  EXPECT_EQ(testkit::ReadFileBytes("board.drl"), "new drill");
  EXPECT_EQ(DosWorkFilesHeld(), 0u);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"board.drl", "taken.tmp"}));
}

TEST_F(HostFilesTest, ADeletedWorkFileIsGoneWhateverTheDirectoryHoldsNow) {
  DosHandle h = 0;
  ASSERT_EQ(DosCreateWork("TAVRIN.TMP", h), 0);
  ASSERT_EQ(DosClose(h), 0);
  // A file that appeared under the name later is another's: it stays.
  testkit::WriteFileBytes("tavrin.tmp", "someone else's");
  ASSERT_EQ(DosDelete("TAVRIN.TMP"), 0);
  EXPECT_EQ(DosWorkFilesHeld(), 0u);
  EXPECT_EQ(testkit::ReadFileBytes("tavrin.tmp"), "someone else's");
}

TEST_F(HostFilesTest, WithoutUnnamedFilesAWorkFileIsNamedAndGoesByThePathCreated) {
  AllowUnnamedWorkFiles(false);
  mkdir("cam", 0755);
  testkit::WriteFileBytes("cam/board.drl", "older drill file");
  DosHandle h = 0;
  ASSERT_EQ(DosCreateWork("CAM\\TAVRIN.TM2", h), 0);
  EXPECT_TRUE(testkit::PathExists("cam/tavrin.tm2"));  // named, exclusively
  std::uint16_t written = 0;
  ASSERT_EQ(DosWrite(h, "new drill", 9, written), 0);
  ASSERT_EQ(DosClose(h), 0);
  ASSERT_EQ(DosOpen("CAM\\TAVRIN.TM2", kOpenRead, h), 0);
  char bytes[16] = {};
  std::uint16_t got = 0;
  ASSERT_EQ(DosRead(h, bytes, sizeof bytes, got), 0);
  EXPECT_EQ(std::string(bytes, got), "new drill");
  ASSERT_EQ(DosClose(h), 0);
  ASSERT_EQ(DosReplace("CAM\\TAVRIN.TM2", "CAM\\BOARD.DRL"), 0);
  EXPECT_EQ(testkit::ReadFileBytes("cam/board.drl"), "new drill");
  EXPECT_FALSE(testkit::PathExists("cam/tavrin.tm2"));
  // A first work file is deleted by the path it was created at, also when
  // the directory on the way can no longer be read.
  ASSERT_EQ(DosCreateWork("CAM\\TAVRIN.TMP", h), 0);
  ASSERT_EQ(DosClose(h), 0);
  ASSERT_EQ(chmod("cam", 0300), 0);  // searchable, not readable
  EXPECT_EQ(DosDelete("CAM\\TAVRIN.TMP"), 0);
  ASSERT_EQ(chmod("cam", 0755), 0);
  EXPECT_FALSE(testkit::PathExists("cam/tavrin.tmp"));
  EXPECT_EQ(DosWorkFilesHeld(), 0u);
  AllowUnnamedWorkFiles(true);
}

TEST_F(HostFilesTest, HandlesReadWriteAndSeekWithDosCodes) {
  Write("DATA.BIN", "0123456789");
  DosHandle h = 0;
  ASSERT_EQ(DosOpen("DATA.BIN", kOpenReadWrite, h), 0);
  std::uint32_t position = 0;
  EXPECT_EQ(DosSeek(h, -3, kFromEnd, position), 0);
  EXPECT_EQ(position, 7u);
  char buffer[16] = {};
  std::uint16_t got = 0;
  EXPECT_EQ(DosRead(h, buffer, 16, got), 0);
  EXPECT_EQ(std::string(buffer, got), "789");
  EXPECT_EQ(DosSeek(h, 2, kFromStart, position), 0);
  std::uint16_t written = 0;
  EXPECT_EQ(DosWrite(h, "ab", 2, written), 0);
  EXPECT_EQ(written, 2);
  EXPECT_EQ(DosSeek(h, 1, kFromCurrent, position), 0);
  EXPECT_EQ(position, 5u);
  EXPECT_EQ(DosClose(h), 0);
  EXPECT_EQ(testkit::ReadFileBytes("data.bin"), "01ab456789");

  ASSERT_EQ(DosOpen("C:\\DEV\\FULL", kOpenWrite, h), 0);
  EXPECT_EQ(DosWrite(h, "x", 1, written), kDiskFull);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(DosClose(h), 0);
}

// The read end of a pipe as a DOS name, as a shell hands over "<(command)".
std::string PipeName(int fd) {
  return "C:\\DEV\\FD\\" + std::to_string(fd);
}

TEST_F(HostFilesTest, StreamsCountTheirPositionAndOnlyGoForward) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "0123456789", 10), 10);
  close(ends[1]);
  DosHandle h = 0;
  ASSERT_EQ(DosOpen(PipeName(ends[0]), kOpenRead, h), 0);
  close(ends[0]);
  EXPECT_TRUE(DosIsStream(h));
  std::uint32_t position = 99;
  char buffer[16] = {};
  std::uint16_t got = 0;
  ASSERT_EQ(DosRead(h, buffer, 3, got), 0);
  EXPECT_EQ(std::string(buffer, got), "012");
  struct Move {
    const char* what;
    std::int32_t offset;
    std::uint8_t origin;
    DosCode code;
    std::uint32_t position;  // the answer, also after a refused move
  };
  const Move moves[] = {
      {"where it stands", 0, kFromCurrent, 0, 3},
      {"to its own position", 3, kFromStart, 0, 3},
      {"forward over 3 and 4", 2, kFromCurrent, 0, 5},
      {"forward, absolute, over 5", 6, kFromStart, 0, 6},
      {"back", -1, kFromCurrent, kSeekError, 6},
      {"back, absolute", 0, kFromStart, kSeekError, 6},
      {"to an end not yet read", 0, kFromEnd, kSeekError, 6},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(m.what);
    EXPECT_EQ(DosSeek(h, m.offset, m.origin, position), m.code);
    ASSERT_EQ(DosSeek(h, 0, kFromCurrent, position), 0);
    EXPECT_EQ(position, m.position);
  }
  // The bytes moved over are gone; the read goes on behind them to the end.
  ASSERT_EQ(DosRead(h, buffer, 16, got), 0);
  EXPECT_EQ(std::string(buffer, got), "6789");
  ASSERT_EQ(DosRead(h, buffer, 16, got), 0);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(DosSeek(h, 0, kFromCurrent, position), 0);
  EXPECT_EQ(position, 10u);
  EXPECT_EQ(DosClose(h), 0);

  // A device written to ends where its writes landed: the run log on NUL.
  ASSERT_EQ(DosOpenAppending("NUL", h), 0);
  EXPECT_TRUE(DosIsStream(h));
  std::uint16_t written = 0;
  ASSERT_EQ(DosWrite(h, "log", 3, written), 0);
  EXPECT_EQ(DosSeek(h, 0, kFromEnd, position), 0);
  EXPECT_EQ(position, 3u);
  EXPECT_EQ(DosSeek(h, 0, kFromStart, position), kSeekError);
  EXPECT_EQ(DosClose(h), 0);

  const std::pair<const char*, bool> kinds[] = {
      {"DATA.BIN", false},             // a regular file moves as usual
      {"NUL", true},                   // a character device
      {"C:\\PROC\\SELF\\STAT", true},  // generated: size 0 and no end to move to
  };
  Write("DATA.BIN", "x");
  for (const auto& [name, stream] : kinds) {
    SCOPED_TRACE(name);
    ASSERT_EQ(DosOpen(name, kOpenRead, h), 0);
    EXPECT_EQ(DosIsStream(h), stream);
    EXPECT_EQ(DosClose(h), 0);
  }
}

TEST_F(HostFilesTest, FilePointersStayWithin32Bits) {
  constexpr off_t kBeyond = off_t{5} << 30;  // 5 GiB, sparse
  Write("GROWING.GBR", "0123456789");
  DosHandle h = 0;
  ASSERT_EQ(DosOpen("GROWING.GBR", kOpenRead, h), 0);
  std::uint32_t position = 0;
  ASSERT_EQ(DosSeek(h, 4, kFromStart, position), 0);
  if (truncate("growing.gbr", kBeyond) != 0) {
    DosClose(h);
    GTEST_SKIP() << "the file system holds no 5 GiB file";
  }
  // Grown past 4 GiB while open: the end is out of reach, and the pointer
  // stays where it stood.
  EXPECT_EQ(DosSeek(h, 0, kFromEnd, position), kOtherFailure);
  EXPECT_EQ(DosSeek(h, 0, kFromCurrent, position), 0);
  EXPECT_EQ(position, 4u);
  EXPECT_EQ(DosClose(h), 0);
  // Such a file is refused when it is opened.
  EXPECT_EQ(DosOpen("GROWING.GBR", kOpenRead, h), kOtherFailure);
  EXPECT_EQ(DosOpenAppending("GROWING.GBR", h), kOtherFailure);
}

TEST_F(HostFilesTest, ErrnoBecomesTheDosCodesOfTheMessages) {
  const std::pair<int, DosCode> cases[] = {
      {ENOENT, 2},  {ENOTDIR, 3}, {EMFILE, 4},   {ENFILE, 4},  {EACCES, 5},
      {EPERM, 5},   {EISDIR, 5},  {ETXTBSY, 5},  {ENOSPC, 14}, {EDQUOT, 14},
      {EROFS, 150}, {ENXIO, 152}, {ENODEV, 152}, {EIO, 162},   {EINVAL, 31},
  };
  for (const auto& [error, code] : cases) {
    SCOPED_TRACE(error);
    EXPECT_EQ(DosCodeOfErrno(error), code);
  }
}

TEST_F(HostFilesTest, AttributesFollowModeNameAndTheStoredByte) {
  Write("PLAIN.TXT", "p");
  testkit::WriteFileBytes(".hidden", "h");
  mkdir("Dir", 0755);
  testkit::WriteFileBytes("locked.txt", "l");
  chmod("locked.txt", 0444);
  struct Case {
    const char* name;
    std::uint8_t attributes;
  };
  const Case cases[] = {
      {"PLAIN.TXT", kArchive},               // no stored byte: archive set
      {".HIDDEN", kHidden | kArchive},       // a leading dot hides
      {"DIR", kDirectory},                   // a directory has no archive bit of its own
      {"LOCKED.TXT", kReadOnly | kArchive},  // not writable by its owner
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint8_t a = 0xFF;
    EXPECT_EQ(DosGetAttributes(c.name, a), 0);
    EXPECT_EQ(a, c.attributes);
  }

  std::uint8_t a = 0;
  ASSERT_EQ(DosSetAttributes("PLAIN.TXT", kSystem | kReadOnly), 0);
  EXPECT_EQ(DosGetAttributes("PLAIN.TXT", a), 0);
  EXPECT_EQ(a, kSystem | kReadOnly);
  struct stat st;
  ASSERT_EQ(stat("plain.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  ASSERT_EQ(DosSetAttributes("PLAIN.TXT", kArchive), 0);
  EXPECT_EQ(DosGetAttributes("PLAIN.TXT", a), 0);
  EXPECT_EQ(a, kArchive);
  // Back to the default: no byte is left behind.
  EXPECT_LT(getxattr("plain.txt", "user.tavrin.dosattrib", nullptr, 0), 0);
  EXPECT_EQ(DosSetAttributes("PLAIN.TXT", kDirectory), kAccessDenied);
  EXPECT_EQ(DosSetAttributes("NUL", 0), kAccessDenied);  // a device is never changed

  // Creating a file afresh gives it the archive bit again.
  ASSERT_EQ(DosSetAttributes("PLAIN.TXT", 0), 0);
  Write("PLAIN.TXT", "again");
  EXPECT_EQ(DosGetAttributes("PLAIN.TXT", a), 0);
  EXPECT_EQ(a, kArchive);
}

TEST_F(HostFilesTest, FindFirstReportsSizeDateAndTheMaskedKinds) {
  Write("BOARD.GBR", "12345");
  testkit::SetModificationTime("board.gbr", 1996, 3, 5, 14, 37, 51);
  DosFoundEntry e;
  ASSERT_EQ(DosFindFirst("BOARD.GBR", 0x27, e), 0);
  EXPECT_EQ(e.name, "BOARD.GBR");
  EXPECT_EQ(e.size, 5u);
  EXPECT_EQ(e.attributes, kArchive);
  EXPECT_EQ(e.date, ((96 - 80) << 9) | (3 << 5) | 5);
  EXPECT_EQ(e.time, (14 << 11) | (37 << 5) | (51 / 2));

  testkit::WriteFileBytes(".secret", "");
  mkdir("sub", 0755);
  EXPECT_EQ(DosFindFirst(".SECRET", 0x20, e), kNoMoreFiles);  // hidden, not asked for
  EXPECT_EQ(DosFindFirst(".SECRET", 0x27, e), 0);
  EXPECT_EQ(DosFindFirst("SUB", 0x27, e), kNoMoreFiles);  // a directory, not asked for
  EXPECT_EQ(DosFindFirst("MISSING", 0x27, e), kFileNotFound);
  EXPECT_EQ(DosFindFirst("NOWHERE\\MISSING", 0x27, e), kPathNotFound);
}

TEST_F(HostFilesTest, RenameAndDeleteKeepDosRules) {
  Write("A.TMP", "a");
  Write("B.DRL", "b");
  EXPECT_EQ(DosRename("A.TMP", "B.DRL"), kAccessDenied);  // the new name is taken
  EXPECT_EQ(DosRename("A.TMP", "Board.DRL"), 0);          // created in lower case
  EXPECT_EQ(testkit::ReadFileBytes("board.drl"), "a");
  EXPECT_EQ(DosRename("MISSING", "X"), kFileNotFound);
  EXPECT_EQ(DosRename("NUL", "X"), kAccessDenied);
  EXPECT_EQ(DosDelete("BOARD.DRL"), 0);
  EXPECT_FALSE(testkit::PathExists("board.drl"));
  EXPECT_EQ(DosDelete("BOARD.DRL"), kFileNotFound);
  EXPECT_EQ(DosDelete("NUL"), kAccessDenied);
  mkdir("sub", 0755);
  EXPECT_EQ(DosDelete("SUB"), kAccessDenied);
  // A link is deleted itself, its target stays.
  testkit::WriteFileBytes("target", "t");
  ASSERT_EQ(symlink("target", "link"), 0);
  EXPECT_EQ(DosDelete("LINK"), 0);
  EXPECT_EQ(testkit::ReadFileBytes("target"), "t");
}

// The directory lock of the installs and the run logs: taken again by the
// process that holds it (the log's lock while an install fails), bounded
// when another holder keeps it, and nothing left in the directory.
TEST_F(HostFilesTest, TheDirectoryLockIsReentrantBoundedAndLeavesNothing) {
  const int lock = DosLockDirectoryOf("RUN.LOG", 50);
  ASSERT_GE(lock, 0);
  EXPECT_EQ(DosLockDirectoryOf("BOARD.DRL"), lock);  // the same directory, held already
  DosUnlockDirectory(lock);
  DosUnlockDirectory(lock);

  // Another holder (another open of the directory, as another run has).
  const int other = open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  EXPECT_EQ(DosLockDirectoryOf("RUN.LOG", 50), kLockTimedOut);
  EXPECT_EQ(LastHostFailure().code, kOtherFailure);
  EXPECT_NE(LastHostFailure().path.find("/run.log"), std::string::npos) << LastHostFailure().path;
  close(other);
  const int again = DosLockDirectoryOf("RUN.LOG", 50);
  EXPECT_GE(again, 0);
  DosUnlockDirectory(again);
  EXPECT_TRUE(std::filesystem::is_empty("."));
}

TEST_F(HostFilesTest, CurrentDirectoryAndHostPathsInDosForm) {
  EXPECT_EQ(DosCurrentDrive(), 2);
  String255 directory;
  ASSERT_EQ(DosCurrentDirectory(0, directory), 0);
  EXPECT_EQ("C:\\" + directory.str(), DosFormOfHostPath(dir_.path()).str());
  EXPECT_EQ(DosCurrentDirectory(1, directory), kInvalidDrive);
  mkdir("My Boards", 0755);
  ASSERT_EQ(chdir("My Boards"), 0);
  ASSERT_EQ(DosCurrentDirectory(3, directory), 0);
  EXPECT_EQ(directory.view().substr(directory.size() - 9),
            "MY\xff"
            "BOARDS");
  // The directory's own DOS form leads back to it.
  DosHandle h = 0;
  ASSERT_EQ(DosCreate("C:\\" + directory.str() + "\\F.TXT", h), 0);
  DosClose(h);
  EXPECT_TRUE(testkit::PathExists("f.txt"));

  const std::pair<const char*, const char*> forms[] = {
      {"/usr/local/bin/tavrin", "C:\\USR\\LOCAL\\BIN\\TAVRIN"},
      {"/", "C:\\"},
      {"/home/ann/\xd0\xbf\xd0\xbb\xd0\xb0\xd1\x82\xd1\x8b", "C:\\HOME\\ANN\\\x8f\x8b\x80\x92\x9b"},
      {"/tmp/\xe2\x82\xac", "C:\\TMP\\?"},  // the euro sign is not in the code page
  };
  for (const auto& [host, dos] : forms) EXPECT_EQ(DosFormOfHostPath(host), dos);
}

}  // namespace
}  // namespace tavrin::host

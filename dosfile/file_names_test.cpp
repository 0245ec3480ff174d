// DOS names taken apart and completed, and the directory services with their masks and codes.
#include "dosfile/file_names.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "dosfile/buffered_file.h"
#include "host/files.h"
#include "testkit/file_times.h"
#include "testkit/testkit.h"

namespace tavrin {
namespace {

TEST(SplitNameTest, MasksSelectThePartsInOrder) {
  struct Case {
    const char* name;
    std::uint16_t mask;
    const char* result;
  };
  const Case cases[] = {
      {"C:\\CAM\\BOARD.GBR", 0x1110, "C:\\CAM\\BOARD"},  // everything but the extension
      {"C:\\CAM\\BOARD.GBR", 0x1011, "C:BOARD.GBR"},     // for messages: no directory
      {"C:\\CAM\\BOARD.GBR", 0x1100, "C:\\CAM\\"},
      {"C:\\CAM\\BOARD.GBR", 0x1000, "C:"},
      {"C:\\CAM\\BOARD.GBR", 0x0100, "\\CAM\\"},
      {"C:\\CAM\\BOARD.GBR", 0x0010, "BOARD"},
      {"C:\\CAM\\BOARD.GBR", 0x0001, ".GBR"},
      {"C:\\CAM\\BOARD.GBR", 0xF000, "C:"},     // any non-zero group selects
      {"MY BOARD.GBR", 0x0011, "MYBOARD.GBR"},  // spaces are removed
      {"C:\\CAM.OLD\\BOARD", 0x0001, ""},       // a dot in a directory is no extension
      {"C:\\CAM.OLD\\BOARD", 0x0010, "BOARD"},
      {"C:BOARD.GBR", 0x0010, "BOARD"},  // the base starts after the colon
      {"C:BOARD.GBR", 0x0100, ""},
      {"A.B.C", 0x0001, ".C"},  // the last dot starts the extension
      {"A.B.C", 0x0010, "A.B"},
      {"BOARD.", 0x0001, "."},
      {"\\", 0x0100, "\\"},
      {"", 0x1111, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << std::hex << c.mask);
    EXPECT_EQ(SplitName(c.name, c.mask), c.result);
  }
}

TEST(NameVariantTest, TheExtensionCarriesTheCharacter) {
  struct Case {
    const char* name;
    char character;
    const char* result;
  };
  const Case cases[] = {
      {"BOARD", '~', "BOARD.~"},     // no extension: one is made
      {"BOARD.D", '~', "BOARD.D~"},  // short extensions grow
      {"BOARD.DR", '#', "BOARD.DR#"},  {"BOARD.", '~', "BOARD.~"},
      {"BOARD.DRL", '~', "BOARD.DR~"},  // a full one gives up its last character
      {"RUN.LOG", '$', "RUN.LO$"},     {"C:\\T.MP\\TAVRIN.TMP", '~', "C:\\T.MP\\TAVRIN.TM~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NameVariant(c.name, c.character), c.result);
  }
}

TEST(SystemNameTest, TrailingBackslashGoesOnlyBehindADirectory) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\TEMP\\", "C:\\TEMP"},            // two backslashes: the last one goes
      {"C:\\", "C:\\"},                      // the root stays the root
      {"C:\\MY DIR\\A B", "C:\\MYDIR\\AB"},  // spaces go
      {"TEMP\\", "TEMP\\"},                  // one backslash only: kept
  };
  for (const auto& [name, result] : cases) EXPECT_EQ(SystemName(name), result);
}

TEST(DriveOfNameTest, LettersNameDrivesAndOtherCharactersAreInvalid) {
  const std::pair<const char*, std::uint8_t> cases[] = {
      {"", 3},                                      // the current drive, C:
      {":X", 3},   {"C:\\A", 3},     {"d:\\A", 4},  // letter case does not matter
      {"Z:A", 26}, {"BOARD.GBR", 3}, {"1:\\A", 0},  // no letter before the colon
  };
  for (const auto& [name, drive] : cases) {
    SCOPED_TRACE(name);
    LastDosError = 0;
    EXPECT_EQ(DriveOfName(name), drive);
    EXPECT_EQ(LastDosError, drive == 0 ? 15 : 0);
  }
}

class FileNamesTest : public ::testing::Test {
 protected:
  // The DOS form of the scratch directory, with its closing backslash.
  std::string Here() const { return host::DosFormOfHostPath(dir_.path()).str() + "\\"; }
  void Create(const char* name) {
    BufferedFile f;
    InitFile(f, kWriteMode);
    AssignName(f, name);
    OpenFile(f);
    ASSERT_EQ(LastDosError, 0);
    CloseFile(f);
  }
  testkit::TempDir dir_{true};
};

TEST_F(FileNamesTest, CompleteNameFillsMissingPartsFromDefaultsThenTheSystem) {
  struct Case {
    const char* name;
    const char* defaults;
    std::string result;
    std::uint8_t error;  // LastDosError afterwards (it starts at 99)
  };
  const Case cases[] = {
      {"board", "C:\\CAM\\X.GBR", "C:\\CAM\\BOARD.GBR", 99},  // parts from the defaults
      {"..\\BOARD", ".GBR", "C:..\\BOARD.GBR", 99},           // a directory of its own
      {"board", ".gbr", Here() + "BOARD.GBR", 0},             // the current directory
      {"prn.txt", ".GBR", "PRN", 99},                         // a device stays bare
      {"c:\\cam\\nul", ".GBR", "NUL", 99},
      {"COM3", ".GBR", Here() + "COM3.GBR", 0},                // not a device name
      {"Q:FILE", ".GBR", "Q:FILE.GBR", 15},                    // no such drive
      {"TAVRIN.TMP", "/TMP/X\\", "C:/TMP/X\\TAVRIN.TMP", 99},  // a host TMP is used unchanged
      {"\x8f\xab\xa0\xe2\xa0", ".gbr", Here() + "\x8f\x8b\x80\x92\x80.GBR", 0},  // Cyrillic
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LastDosError = 99;
    EXPECT_EQ(CompleteName(c.name, c.defaults), c.result);
    EXPECT_EQ(LastDosError, c.error);
  }
}

TEST_F(FileNamesTest, CompleteNameOfTheRootEndsInOneBackslash) {
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_EQ(CompleteName("board", ".GBR"), "C:\\BOARD.GBR");
}

TEST_F(FileNamesTest, EnvironmentNamesCompareInUpperCase) {
  setenv("Tmp", "C:\\Work", 1);
  setenv("TAVRIN_EMPTY", "", 1);
  setenv("TAVRIN_SPACE", "/tmp/my dir", 1);
  EXPECT_EQ(EnvironmentValue("tmp"), "C:\\Work");  // the value unchanged
  EXPECT_EQ(EnvironmentValue("TAVRIN_EMPTY"), "");
  EXPECT_EQ(EnvironmentValue("TAVRIN_NOT_SET"), "");
  EXPECT_EQ(EnvironmentValue("tavrin_space"),
            "/tmp/my\xff"
            "dir");          // a blank survives as 255
  setenv("LC_ALL", "C", 1);  // raw bytes, as under cron or make
  EXPECT_EQ(EnvironmentValue("tavrin_space"),
            "/tmp/my\xff"
            "dir");
}

TEST_F(FileNamesTest, ProgramPathIsTheRunningExecutableInDosForm) {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  ASSERT_GT(n, 0);
  path[n] = '\0';
  String255 dos = ReadProgramPath();
  EXPECT_EQ(dos, host::DosFormOfHostPath(path));
  EXPECT_EQ(SplitName(dos, 0x0010), "DOSFILE_TEST");
}

TEST_F(FileNamesTest, FindFileUnpacksDateAndTime) {
  Create("BOARD.GBR");
  testkit::SetModificationTime("board.gbr", 1996, 3, 5, 23, 59, 59);
  FileInfo info;
  FindFile("BOARD.GBR", kAnyFileMask, info);
  EXPECT_EQ(LastDosError, 0);
  EXPECT_EQ(info.name, "BOARD.GBR");
  EXPECT_EQ(info.size, 0u);
  EXPECT_EQ(info.attributes, 0x20);
  EXPECT_EQ(info.day, 5);
  EXPECT_EQ(info.month, 3);
  EXPECT_EQ(info.year, 96);
  EXPECT_EQ(info.hour, 23);
  EXPECT_EQ(info.minute, 59);
  EXPECT_EQ(info.second, 58);  // two-second steps

  FileInfo untouched;
  untouched.size = 1234;
  FindFile("MISSING.GBR", kAnyFileMask, untouched);
  EXPECT_EQ(LastDosError, 2);
  EXPECT_EQ(untouched.size, 1234u);
}

TEST_F(FileNamesTest, ArchiveMaskDecidesWhatExistsAndWhatIsDeleted) {
  Create("KEPT.TXT");
  Create("CLEAR.TXT");
  SetAttributes("CLEAR.TXT", 0x00);  // archive cleared
  ASSERT_EQ(LastDosError, 0);
  EXPECT_EQ(GetAttributes("CLEAR.TXT"), 0x00);

  struct Case {
    const char* name;
    bool exists;
    std::uint8_t error;
  };
  const Case cases[] = {
      {"KEPT.TXT", true, 0},
      {"CLEAR.TXT", false, 0},             // archive clear counts as absent
      {"MISSING.TXT", false, 0},           // 2 is swallowed
      {"NOWHERE\\MISSING.TXT", false, 0},  // 3 as well
      {"Q:\\KEPT.TXT", false, 15},         // other codes stay
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FileExists(c.name, kArchiveMask), c.exists);
    EXPECT_EQ(LastDosError, c.error);
  }

  DeleteFile("CLEAR.TXT", kArchiveMask);
  EXPECT_EQ(LastDosError, 2);
  EXPECT_TRUE(testkit::PathExists("clear.txt"));
  DeleteFile("MISSING.TXT", kArchiveMask);
  EXPECT_EQ(LastDosError, 2);
  DeleteFile("KEPT.TXT", kArchiveMask);
  EXPECT_EQ(LastDosError, 0);
  EXPECT_FALSE(testkit::PathExists("kept.txt"));
}

TEST_F(FileNamesTest, RenameChecksTheOldFileAndTheDrives) {
  Create("A.TMP");
  Create("CLEAR.TMP");
  SetAttributes("CLEAR.TMP", 0x00);
  struct Case {
    const char* from;
    const char* to;
    std::uint8_t error;
  };
  const Case cases[] = {
      {"C:\\NOPE.TMP", "C:\\A.DRL", 2},  // nothing to rename
      {"CLEAR.TMP", "B.DRL", 2},         // archive clear: absent for the mask
      {"A.TMP", "D:\\A.DRL", 17},        // another drive
      {"A.TMP", "1:\\A.DRL", 15},        // no drive at all
      {"A.TMP", "A.DRL", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    RenameFile(c.from, c.to, kArchiveMask);
    EXPECT_EQ(LastDosError, c.error);
  }
  EXPECT_TRUE(testkit::PathExists("a.drl"));
  EXPECT_FALSE(testkit::PathExists("a.tmp"));
}

TEST_F(FileNamesTest, ReplaceFileTakesTheNameOfAnExistingFile) {
  testkit::WriteFileBytes("run.log", "new");
  testkit::WriteFileBytes("Run.Lo$", "old backup");
  RenameFile("RUN.LOG", "RUN.LO$", kArchiveMask);
  EXPECT_EQ(LastDosError, 5);  // a plain rename never replaces
  ReplaceFile("RUN.LOG", "RUN.LO$", kArchiveMask);
  EXPECT_EQ(LastDosError, 0);
  EXPECT_EQ(testkit::ReadFileBytes("Run.Lo$"), "new");  // the existing spelling is kept
  EXPECT_FALSE(testkit::PathExists("run.log"));
  ReplaceFile("RUN.LOG", "RUN.LO$", kArchiveMask);
  EXPECT_EQ(LastDosError, 2);
  ReplaceFile("RUN.LO$", "D:\\RUN.LOG", kArchiveMask);
  EXPECT_EQ(LastDosError, 17);
}

TEST_F(FileNamesTest, ReplaceFileKeepsAReadOnlyFile) {
  testkit::WriteFileBytes("board.tm2", "new");
  testkit::WriteFileBytes("board.drl", "old");
  SetAttributes("BOARD.DRL", 0x21);
  ReplaceFile("BOARD.TM2", "BOARD.DRL", kArchiveMask);
  EXPECT_EQ(LastDosError, 5);
  EXPECT_EQ(testkit::ReadFileBytes("board.drl"), "old");
  EXPECT_TRUE(testkit::PathExists("board.tm2"));
}

TEST_F(FileNamesTest, DeviceNamesAreTheTenReservedOnes) {
  EXPECT_EQ(DeviceNames.front(), "PRN");
  EXPECT_EQ(DeviceNames.back(), "NUL");
  EXPECT_TRUE(IsDeviceName("LPT4"));
  EXPECT_FALSE(IsDeviceName("COM3"));
  EXPECT_FALSE(IsDeviceName("nul"));  // callers compare upper-case names
}

TEST_F(FileNamesTest, ReservedDeviceIsFoundInTheLastComponentUpToItsFirstDot) {
  const struct {
    const char* name;
    const char* device;
  } cases[] = {
      {"aux", "AUX"},               // any letter case
      {"C:\\CAM\\Con.GBR", "CON"},  // any directory and extension
      {"boards/nul.txt", "NUL"},    // a host path's separator
      {"COM3.GBR.OLD", "COM3"},     // DOS's COM3 and COM4 too; the first dot ends it
      {"LPT4", "LPT4"},             // the last printer
      {"C:AUX", "AUX"},             // after a drive
      {"AUX.=:", "AUX"},            // a colon after the second character is no drive
      {"C:SUB\\aux.:", "AUX"},      // ... also behind a drive and a directory
      {"COM5", ""},                 // no such port
      {"AUX\\BOARD.GBR", ""},       // a directory of that name is no device
      {"BOARD.PRN", ""},            // nor an extension
      {"", ""},                     // nor nothing
  };
  for (const auto& c : cases) EXPECT_EQ(ReservedDeviceOf(c.name), c.device) << c.name;
}

}  // namespace
}  // namespace tavrin

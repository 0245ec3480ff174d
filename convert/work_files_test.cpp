// Work files: created only where nothing is, published in one step, discarded by what was created.
#include "convert/work_files.h"

#include <gtest/gtest.h>

#include "base/run_end.h"
#include "dosfile/file_names.h"
#include "host/files.h"
#include "testkit/conversion_fixture.h"

namespace tavrin {
namespace {

class WorkFilesTest : public testkit::ConversionTest {
 protected:
  // A work file under name holding text, closed, as a writer leaves it.
  // The work files the host holds before it are kept in heldBefore_.
  void MakeWorkFile(String255& name, std::string_view text) {
    heldBefore_ = host::DosWorkFilesHeld();
    CreateWorkFileOnBuffer(WriteChannel, WriteChannelBlock, name);
    ASSERT_EQ(LastDosError, 0);
    WriteBlock(WriteChannel, static_cast<std::uint16_t>(text.size()), text.data());
    CloseFile(WriteChannel);
    ASSERT_EQ(LastDosError, 0);
  }

  // Work files of the process that are not the test's own (an earlier
  // conversion's first work file stays held until its run ends).
  std::size_t heldBefore_ = 0;
};

TEST_F(WorkFilesTest, APublishedWorkFileReplacesTheOlderFileInOneStep) {
  Put("board.drl", "older");
  String255 name = DosName("TAVRIN.TM2");
  MakeWorkFile(name, "newer");
  EXPECT_TRUE(OwnsRunFile(name));
  EXPECT_EQ(Get("board.drl"), "older");  // whole until the work file takes its place
  PublishWorkFile(name, DosName("BOARD.DRL"));
  EXPECT_EQ(LastDosError, 0);
  EXPECT_FALSE(OwnsRunFile(name));  // the file is the drill file's now, not the run's to delete
  EXPECT_EQ(Get("board.drl"), "newer");
  EXPECT_FALSE(Exists("tavrin.tm2"));
  EXPECT_EQ(host::DosWorkFilesHeld(), heldBefore_);
}

TEST_F(WorkFilesTest, AReadOnlyTargetIsKeptAndTheWorkFileStaysTheRuns) {
  Put("board.drl", "older");
  SetAttributes(DosName("BOARD.DRL").view(), 0x21);
  String255 name = DosName("TAVRIN.TM2");
  MakeWorkFile(name, "newer");
  PublishWorkFile(name, DosName("BOARD.DRL"));
  EXPECT_EQ(LastDosError, host::kAccessDenied);
  EXPECT_TRUE(OwnsRunFile(name));  // still the run's, so the end of the run discards it
  EXPECT_EQ(Get("board.drl"), "older");
  DiscardWorkFile(name);
  EXPECT_FALSE(OwnsRunFile(name));
  EXPECT_EQ(host::DosWorkFilesHeld(), heldBefore_);
  SetAttributes(DosName("BOARD.DRL").view(), 0x20);
}

TEST_F(WorkFilesTest, OnlyTheRunsOwnWorkFileIsDiscarded) {
  Put("tavrin.tmp", "another run's");
  String255 name = DosName("TAVRIN.TMP");
  MakeWorkFile(name, "hits");
  EXPECT_EQ(name, DosName("TAVRIN1.TMP"));  // the taken name is left alone
  DiscardWorkFile(name);
  EXPECT_FALSE(OwnsRunFile(name));
  EXPECT_EQ(host::DosWorkFilesHeld(), heldBefore_);
  EXPECT_FALSE(Exists("tavrin1.tmp"));
  // A name the run did not create is never deleted.
  String255 other = DosName("TAVRIN.TMP");
  EXPECT_FALSE(OwnsRunFile(other));
  DiscardWorkFile(other);
  EXPECT_EQ(Get("tavrin.tmp"), "another run's");
}

}  // namespace
}  // namespace tavrin

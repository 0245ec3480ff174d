// Names that reach a DOS device, refused in every role before the run opens anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testkit/program_fixture.h"
#include "testkit/run_program.h"

namespace {

class DeviceNamesRunTest : public testkit::ProgramRunTest {
 protected:
  void SetUp() override {
    Write("BOARD.GBR", testkit::kExampleBoard);
    Write("HOLES.GAP", testkit::kExampleApertures);
  }
};

struct DeviceCase {
  std::vector<std::string> args;
  std::string config;  // TAVRIN.CFG's text; empty: none written
  std::string errors;  // all standard error says
};

TEST_F(DeviceNamesRunTest, EveryRoleRefusesADeviceNameAsAMissingFileOfThatName) {
  const DeviceCase cases[] = {
      // The board, also in lower case and with its extension.
      {{"aux", "-AHOLES", "-C"},
       "",
       "File C:AUX.GBR not found!\nAUX is a device name: rename the file.\n"},
      {{"con.gbr", "-AHOLES", "-C"},
       "",
       "File C:CON.GBR not found!\nCON is a device name: rename the file.\n"},
      // A file that is there does not help: the name would reach the printer.
      {{"prn.gbr", "-AHOLES", "-C"},
       "",
       "File C:PRN.GBR not found!\nPRN is a device name: rename the file.\n"},
      // In a directory, and with two extensions: the device name ends at the
      // first dot; the directory is named, as for any missing file elsewhere.
      {{"sub\\Com4.Gbr.Old", "-AHOLES", "-C"},
       "",
       "File " + Dos() +
           "\\SUB\\COM4.GBR.OLD not found!\nCOM4 is a device name: rename the file.\n"},
      // The aperture file.
      {{"BOARD", "-AAUX", "-C"},
       "",
       "File C:AUX.GAP not found!\nAUX is a device name: rename the file.\n"},
      {{"BOARD", "-Alpt1.gap", "-C"},
       "",
       "File C:LPT1.GAP not found!\nLPT1 is a device name: rename the file.\n"},
      // A colon that is no drive's leaves the device name as it is.
      {{"BOARD", "-AAUX.=:", "-C"},
       "",
       "File AUX.=:.GAP not found!\nAUX is a device name: rename the file.\n"},
      // The rack file.
      {{"BOARD", "-AHOLES", "-C", "-RAUX"},
       "",
       "File C:AUX.RCK not found!\nAUX is a device name: rename the file.\n"},
      // The configuration file, named as it is opened.
      {{"BOARD", "-AHOLES", "-CCOM1"},
       "",
       "File COM1.CFG not found!\nCOM1 is a device name: rename the file.\n"},
      // The run log, from the command line and from the configuration file.
      {{"BOARD", "-AHOLES", "-C", "-GNUL"},
       "",
       "File NUL not found!\nNUL is a device name: rename the file.\n"},
      {{"BOARD"},
       "CONFIGURE TAVRIN 1.1\r\nOPTIONS -AHOLES -Gcom2.log\r\n",
       "File COM2.LOG not found!\nCOM2 is a device name: rename the file.\n"},
      // The dialog's answer names its files too.
      {{"-?", "-C"}, "", "File C:LPT4.GBR not found!\nLPT4 is a device name: rename the file.\n"},
  };
  for (const DeviceCase& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    if (!c.config.empty()) Write("TAVRIN.CFG", c.config);
    Write("prn.gbr", testkit::kExampleBoard);
    const std::vector<std::string> before = Files();
    const std::string answer = c.args.front() == "-?" ? "lpt4 -AHOLES\n" : "";
    const testkit::ProgramResult run = Run(c.args, answer);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_NE(run.output.find(c.errors.substr(0, c.errors.find('\n'))), std::string::npos);
    EXPECT_EQ(Files(), before);  // nothing made, no work file
    std::filesystem::remove(dir_.file("TAVRIN.CFG"));
  }
}

TEST_F(DeviceNamesRunTest, NamesThatOnlyLookLikeDevicesAreFiles) {
  // COM5, AUXILIARY and a device name inside the extension name no device.
  for (const std::string name : {"com5", "auxiliary", "board.con"}) {
    Write(name + (name == "board.con" ? "" : ".gbr"), testkit::kExampleBoard);
    const testkit::ProgramResult run = Run({name, "-AHOLES", "-C"});
    EXPECT_EQ(run.exitStatus, 0) << name << run.output;
  }
}

}  // namespace

// In-process runs of the conversion steps: the program's buffers and channels set up, the console
// captured.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "convert/conversion.h"
#include "options/option_set.h"
#include "outputs/drill_map.h"
#include "outputs/side_files.h"
#include "testkit/testkit.h"
#include "textnum/short_string.h"

namespace testkit {

// What a step left on the console, and how it ended.
struct StepOutcome {
  std::string screen;  // every byte written to standard output
  bool ended = false;  // EndRun (or DirectExit) ended it
  int status = -1;     // the exit status it ended with
  int signal = 0;      // the signal it ended by
};

// A hit of the work file: the D code of its aperture and its coordinates.
struct Hit {
  int dcode, x, y;
  friend bool operator==(const Hit&, const Hit&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Hit& h) {
    return os << "D" << h.dcode << "(" << h.x << "," << h.y << ")";
  }
};

// Runs step with standard output sent to a file, and catches the end of the run.
StepOutcome RunStep(const std::function<void()>& step);

// A test that runs conversion steps in a private working directory: the
// process as a fresh run finds it (StartFreshRun), default settings and an
// empty board of its own, so that tests run in any order in one process.
class ConversionTest : public ::testing::Test {
 protected:
  ConversionTest();

  // The DOS name of a file in the working directory ("C:\TMP\...\NAME").
  static tavrin::String255 DosName(std::string_view name);
  // Writes a file into the working directory.
  void Put(std::string_view name, std::string_view bytes) const;
  std::string Get(std::string_view name) const;
  bool Exists(std::string_view name) const;
  void Remove(std::string_view name) const;
  // A work file as the run sees it by its DOS name ("TAVRIN.TMP"), also while
  // it has no name on disk; and its removal, as the end of a run does it.
  static std::string GetWorkFile(std::string_view dosName);
  static void RemoveWorkFile(std::string_view dosName);

  // The names of a run on the input "BOARD.GBR" in the working directory:
  // the input, the hit records (TAVRIN.TMP), the drill text (TAVRIN.TM2).
  void NameRun(std::string_view input = "BOARD.GBR");
  // An aperture file HOLES.GAP in the working directory, loaded into the
  // board's apertures and its diameters derived; fails the test when the
  // loader rejects it.
  void LoadApertures(std::string_view text);
  // Converts the board with the settings, as the run driver does; what it
  // made is kept in made_.
  StepOutcome Convert();

  // The hits of the work file TAVRIN.TMP in order; a part of a hit at its end
  // fails the test.
  static std::vector<Hit> Hits();
  // A refusal of the input: the step ended the run with status 1 and exactly
  // the screen text (a DOS text, as the run writes it), and the end of the run
  // deleted the work file. The work file then counts as never created, ready
  // for the next read.
  void ExpectRefusal(const StepOutcome& outcome, std::string_view screen) const;

  // The side files' view of the run converted last: its drill file, input and
  // second work file, and what the writer wrote.
  // The map's slot widths are made from the board as the run driver makes them.
  tavrin::SideFileRun Side() {
    slotDrills_ = tavrin::UndrilledSlotDrills(made_.hits, board_.apertures, settings_);
    return {board_.names.drill,     board_.names.input, made_.drill,
            board_.names.drillText, made_.hits,         slotDrills_};
  }
  // A side file's name beside the board's drill file.
  tavrin::String255 SideName(std::string_view extension) const {
    return tavrin::SideFileNameOf(board_.names.input, extension);
  }

  TempDir dir_{true};
  tavrin::RunSettings settings_;
  tavrin::Board board_;
  tavrin::Conversion made_;
  std::vector<tavrin::String255> slotDrills_;
};

// A test of whole conversions up to the drill file, on a run named on BOARD.GBR.
class DrillFileTest : public ConversionTest {
 protected:
  void SetUp() override { NameRun(); }

  // Converts the Gerber text; the drill file's bytes ("" when there is none).
  // How the conversion ended is kept in outcome_.
  std::string Drill(std::string_view gerber);

  StepOutcome outcome_;
};

}  // namespace testkit

// TAVRIN's entry: the run's three steps in order, and the one way out of the process.
#include "base/errors.h"
#include "control/run_driver.h"
#include "dosfile/dos_services.h"
#include "host/process.h"
#include "report/screen_clock.h"
#include "screen/screen.h"

int main(int argc, char** argv) {
  using namespace tavrin;
  RecordCommandArguments(argc, argv);
  // A reader of the screen text that goes away (tavrin ... | head) must not
  // end the run in the middle, with its work files left behind: the text is
  // lost, the conversion and its orderly end go on.
  host::IgnoreBrokenPipe();
  try {
    InitScreen();
    InstallAllocationFailureHook();
    if (!BuiltInTextsIntact()) {
      ReportDamagedProgram();
      DirectExit(ExitStatus::Failure);
    }
    const ProgramStart start = StartUp();
    RunPlan run = GatherRunSettings(start);
    RunConversion(run);
    EndRun();
  } catch (const RunEnded& end) {
    // The termination chain: the screen clock gives the timer back.
    RemoveClocks();
    return ProcessExitCode(end);
  }
}

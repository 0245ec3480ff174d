// TAVRIN's entry: the run's three steps in order, and the one way out of the process.
#include "control/errors.h"
#include "control/run_driver.h"
#include "dosfile/dos_services.h"
#include "report/screen_clock.h"
#include "textnum/screen.h"

int main(int argc, char** argv) {
  using namespace tavrin;
  RecordCommandArguments(argc, argv);
  try {
    InitScreen();
    InstallAllocationFailureHook();
    if (!BuiltInTextsIntact()) {
      ReportDamagedProgram();
      DirectExit(ExitStatus::Failure);
    }
    StartUp();
    GatherRunSettings();
    RunConversion();
    EndRun();
  } catch (const RunEnded& end) {
    // The termination chain: the screen clock gives the timer back.
    RemoveClocks();
    return ProcessExitCode(end);
  }
}

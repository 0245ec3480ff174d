// The one orderly end of a run: the exit status, the files the run owns, the joined end steps.
#pragma once

#include "textnum/short_string.h"

namespace tavrin {

// What a finished process tells its caller (the screen tells the user).
enum class ExitStatus : int {
  Success = 0,   // the run did what was asked
  Failure = 1,   // input error, file error, bad configuration or aperture file, memory...
  Rejected = 2,  // the command line or the dialog line was rejected (usage screen)
};

// The status the next EndRun ends with is the process's own, kept here:
// Success at start; RaiseInputError, CheckDosError and CheckMemory end the
// run with Failure, so callers only give it for their own ends (EndRun's
// argument). FailRun makes a run that goes on end with Failure (a lost run
// log); RunFailing tells whether the run will end with anything but Success.
// ResetRunEnd puts it back.
void FailRun();
bool RunFailing();
// Set for good when the first file error is reported (the run log's own
// failures then stay silent); ResetRunEnd clears it.
bool FileErrorReported();
void MarkFileErrorReported();

// Thrown by EndRun (and DirectExit) once the end is done; main() catches it
// and returns ProcessExitCode(end). Nothing below main() may swallow it.
struct RunEnded {
  int status;  // the exit status, 0, 1 or 2
  int signal;  // the signal that ended the run (Ctrl-Break), or 0
};

// The end of every run: cursor back, open files closed, the run's own files
// deleted, the joined end-of-run steps, then RunEnded with the run's status (and
// the recorded signal, if any). Failures on the way are not reported. Never returns.
[[noreturn]] void EndRun();
// The same, ending with status.
[[noreturn]] void EndRun(ExitStatus status);
// An end before anything was opened or hidden (usage screen, bad configuration
// or aperture file, old DOS): throws RunEnded at once, without EndRun's steps.
[[noreturn]] void DirectExit(ExitStatus status);

// The files a run owns: a work file from the moment it was really created
// (never a file that another run holds at that name), a side file from the
// moment it is claimed. EndRun deletes each file still owned (a work file by
// what this run created under the name); a file given its final name is
// disowned, so that it stays. Owning a name twice does nothing.
void OwnRunFile(const String255& name);
void DisownRunFile(const String255& name);
bool OwnsRunFile(const String255& name);
// Deletes every file still owned, as EndRun does, and forgets them (for a test
// or a fuzz input that converted without ending its run).
void DiscardRunFiles();

// An end-of-run step is how a part above this one takes part in EndRun
// without being named by it: the screen clock gives the timer back this way.
// A step must not print or end the run; it runs once per EndRun, after the
// run's files are deleted, the step joined last first, and must be harmless
// when its part has nothing to undo. Joining a step that is already joined
// does nothing. Join from the part's own set-up, on the program's thread.
// DirectExit runs no steps.
void JoinEndOfRun(void (*step)());

// What EndRun calls in place of closing LogFile plainly: the run log's owner
// hands its pending text to the log under the log's lock. Silent, as the end
// steps are (a log lost at such an end is not reported). ResetRunEnd forgets
// it.
void SetRunLogClose(void (*close)());

// For main(): the value to return for an ended run. After a signal it first
// ends the process by that signal with its default action, so that a shell
// sees the run as interrupted. Standard output is closed here; when it is a
// file or pipe that did not take the whole screen text, standard error says
// "tavrin: write error on standard output" and a successful run ends with 1.
int ProcessExitCode(const RunEnded& end);

// The state above back to a process's start: status Success, no error
// reported, no file owned (for a test or a fuzz input that runs another
// conversion in the same process).
void ResetRunEnd();

}  // namespace tavrin

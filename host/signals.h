// Ctrl-Break on the host: signals are recorded, and the program's break hook acts on them.
#pragma once

namespace tavrin::host {

// Contract: SIGINT (Ctrl-Break), SIGTERM, SIGHUP and SIGQUIT are only recorded by
// their handlers. The first is the one recorded; a second (of any of them)
// is held, so that the orderly end the first asked for is not cut off, and
// puts the previous handlers back, so that a third is not caught. The program acts on a recorded
// signal at its next console, keyboard or file operation (CheckBreak), as DOS checks for Ctrl-Break
// inside its services: the break hook is called there, on the thread that installed the handlers
// only (the screen clock's thread never ends the run). On a terminal the line of the break mark is
// ended first (CR LF), as DOS does after echoing "^C", so the handler starts below it.

// The break hook stands where DOS keeps the interrupt 23h vector: the
// program saves the one in place, installs its own and puts the saved one
// back. No hook (nullptr) means a recorded signal is left alone.
using BreakHook = void (*)();
BreakHook ReadBreakHook();
void WriteBreakHook(BreakHook hook);

// Installs the recording handlers for SIGINT, SIGTERM, SIGHUP and SIGQUIT and makes
// the calling thread the one that acts on them. A signal ignored when it is
// called (nohup, a background job of a shell without job control) is left ignored.
void InstallBreakRecording();

// The recorded signal (SIGINT, SIGTERM, SIGHUP or SIGQUIT), or 0 when none came.
int RecordedSignal();

// Records a signal that came as a key: Ctrl-C read in raw mode is SIGINT.
void RecordBreakSignal(int signal);
// Ctrl-C read as a key: records SIGINT, as the terminal would have sent it.
void RecordBreakKey();

// When a signal is recorded and not yet acted on, and a hook is installed,
// marks it as acted on and calls the hook (which normally does not return).
// Does nothing on any thread but the installing one.
void CheckBreak();

// The orderly end: further break signals wait (blocked in the calling
// thread) while the end deletes the work files and puts the terminal back;
// the process then ends by the recorded one (ReraiseRecordedSignal). An end
// without a recorded signal releases them again.
void HoldBreakSignals();
void ReleaseBreakSignals();

// For the very end of the process: when a signal was recorded, ends the
// process by that signal with its default action. Returns when none was.
void ReraiseRecordedSignal();

}  // namespace tavrin::host

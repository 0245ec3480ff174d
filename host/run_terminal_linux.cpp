// Echo off and Ctrl-Z during a conversion, with the terminal's settings put back on every way out.
#include "host/run_terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "host/console.h"

namespace tavrin::host {

namespace {

constexpr int kInput = 0;
constexpr int kOutput = 1;
constexpr char kShowCursor[] = "\x1b[?25h";
constexpr char kHideCursor[] = "\x1b[?25l";

// Written once before the handler is installed, read by it afterwards.
termios found{};
termios quiet{};
std::atomic<bool> held{false};
std::atomic<bool> continued{false};
bool exitHookInstalled = false;

void WriteRaw(const char* text, std::size_t length) {
  // The handler's output goes around the console's buffer: a cursor sequence
  // needs no line of its own.
  ssize_t n = write(kOutput, text, length);
  static_cast<void>(n);
}

void InstallStopHandler();

// Ctrl-Z: the terminal as the user had it while stopped, the run's settings
// again on fg. Only async-signal-safe calls.
void StopHandler(int) {
  const int savedErrno = errno;
  tcsetattr(kInput, TCSANOW, &found);
  if (isatty(kOutput) == 1) WriteRaw(kShowCursor, sizeof kShowCursor - 1);
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  // Here again after SIGCONT; in the background (bg) the settings stay the
  // user's, as changing them there would stop the process again.
  if (held.load() && tcgetpgrp(kInput) == getpgrp()) {
    tcsetattr(kInput, TCSANOW, &quiet);
    if (isatty(kOutput) == 1) WriteRaw(kHideCursor, sizeof kHideCursor - 1);
    continued.store(true);
    InstallStopHandler();
  }
  errno = savedErrno;
}

void InstallStopHandler() {
  // Ctrl-Z ignored by whoever started the run stays ignored.
  struct sigaction current {};
  if (sigaction(SIGTSTP, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
      current.sa_handler == SIG_IGN) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = StopHandler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGTSTP, &action, nullptr);
}

}  // namespace

void HoldTerminalForRun() {
  // Only the terminal's owner changes its settings: parallel runs under make
  // would each take another's changed settings for the user's and leave the
  // echo off, and a background job would change the shell's.
  if (held.load() || !TerminalOwned() || tcgetattr(kInput, &found) != 0) return;
  quiet = found;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  // A background job must not stop for changing the settings (SIGTTOU).
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGTTOU, &ignore, &previous);
  tcsetattr(kInput, TCSANOW, &quiet);
  sigaction(SIGTTOU, &previous, nullptr);
  held.store(true);
  InstallStopHandler();
  if (!exitHookInstalled) {
    exitHookInstalled = true;
    std::atexit(ReleaseTerminalForRun);
  }
}

void ReleaseTerminalForRun() {
  if (!held.exchange(false)) return;
  struct sigaction current {};
  if (sigaction(SIGTSTP, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
      current.sa_handler == StopHandler) {
    signal(SIGTSTP, SIG_DFL);
  }
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGTTOU, &ignore, &previous);
  tcsetattr(kInput, TCSANOW, &found);
  sigaction(SIGTTOU, &previous, nullptr);
}

bool TakeContinued() {
  return continued.exchange(false);
}

}  // namespace tavrin::host

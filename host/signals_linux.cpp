// Ctrl-Break on Linux: the break signals not ignored at start are recorded by one-shot handlers.
#include "host/signals.h"

#include "host/console.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <iterator>
#include <thread>

namespace tavrin::host {

namespace {

// SIGQUIT (Ctrl-\) too: left to its default it would end the run on the
// spot, with the work files left behind and the cursor hidden.
constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kBreakSignalCount = static_cast<int>(std::size(kBreakSignals));

// Written by the handlers: lock-free atomics are safe in a signal handler.
std::atomic<int> recordedSignal{0};
std::atomic<bool> breakPending{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

struct sigaction previousActions[kBreakSignalCount];
std::atomic<BreakHook> breakHook{nullptr};
std::thread::id actingThread;
std::atomic<bool> actingThreadSet{false};

std::atomic<int> signalCount{0};
static_assert(std::atomic<int>::is_always_lock_free);

void RecordingHandler(int signal) {
  const int count = ++signalCount;
  if (count == 1) {
    int expected = 0;
    recordedSignal.compare_exchange_strong(expected, signal);
    breakPending.store(true);
    return;
  }
  // The second is held: the run is already on its way to the end the first
  // asked for, and must not be cut off while it deletes its work files and
  // puts the terminal back. From now on the signals go where they went
  // before, so that a third ends a run that cannot reach its end.
  for (int i = 0; i < kBreakSignalCount; ++i) {
    sigaction(kBreakSignals[i], &previousActions[i], nullptr);
  }
}

sigset_t BreakSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kBreakSignals) sigaddset(&set, signal);
  return set;
}

}  // namespace

BreakHook ReadBreakHook() {
  return breakHook.load();
}
void WriteBreakHook(BreakHook hook) {
  breakHook.store(hook);
}

void InstallBreakRecording() {
  actingThread = std::this_thread::get_id();
  actingThreadSet.store(true);
  for (int i = 0; i < kBreakSignalCount; ++i) {
    struct sigaction action {};
    action.sa_handler = RecordingHandler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait for a key returns, so the break is acted on at once.
    action.sa_flags = 0;
    struct sigaction current {};
    sigaction(kBreakSignals[i], nullptr, &current);
    // Installed twice, the handler in place before the first stays the one to go back to.
    bool ours = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == RecordingHandler;
    // A signal ignored when the program started stays ignored, as the caller
    // asked: nohup ignores SIGHUP, and a non-interactive shell gives its
    // background jobs SIGINT and SIGQUIT ignored. It is also what a second
    // signal puts back.
    if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) {
      previousActions[i] = current;
      continue;
    }
    sigaction(kBreakSignals[i], &action, ours ? nullptr : &previousActions[i]);
  }
}

int RecordedSignal() {
  return recordedSignal.load();
}

void RecordBreakSignal(int signal) {
  int expected = 0;
  recordedSignal.compare_exchange_strong(expected, signal);
  breakPending.store(true);
}

void RecordBreakKey() {
  RecordBreakSignal(SIGINT);
}

void CheckBreak() {
  if (!breakPending.load(std::memory_order_relaxed)) return;
  if (actingThreadSet.load() && std::this_thread::get_id() != actingThread) return;
  BreakHook hook = breakHook.load();
  if (hook == nullptr) return;
  if (!breakPending.exchange(false)) return;
  // DOS ends the line of its break mark before it calls the handler, which
  // then starts on the row above; the terminal has echoed the mark itself.
  if (ConsoleIsTerminal()) ConsoleWrite("\r\n");
  hook();
}

void HoldBreakSignals() {
  const sigset_t set = BreakSignalSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void ReleaseBreakSignals() {
  const sigset_t set = BreakSignalSet();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void ReraiseRecordedSignal() {
  int signal = recordedSignal.load();
  if (signal == 0) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
}

}  // namespace tavrin::host

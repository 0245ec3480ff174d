// Pseudo-terminals for tests: fork a child on the slave side and collect what it writes.
#include "testkit/pty.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "host/console.h"

namespace testkit {

namespace {

// The child's end of the channel that carries a failed check to the parent;
// -1 in the parent and outside these children.
int childReportFd = -1;

// The channel of one child: the parent keeps the read end, the child the
// write end, which a program the child executes does not inherit.
struct ReportChannel {
  int read = -1;
  int write = -1;
  ReportChannel() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    read = fds[0];
    write = fds[1];
  }
  ReportChannel(const ReportChannel&) = delete;
  ReportChannel& operator=(const ReportChannel&) = delete;
  ~ReportChannel() {
    if (read >= 0) close(read);
    if (write >= 0) close(write);
  }
  // In the child, right after the fork.
  void BecomeChild() {
    close(read);
    read = -1;
    childReportFd = write;
  }
  // In the parent once the child has ended: what a failed check sent, as a
  // failure of the running test. Read without waiting, as a process the
  // child started may still hold the write end.
  void Collect(PtyResult& result) {
    close(write);
    write = -1;
    fcntl(read, F_SETFL, O_NONBLOCK);
    char buffer[1024];
    for (;;) {
      ssize_t n = ::read(read, buffer, sizeof buffer);
      if (n > 0) {
        result.childFailure.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    if (!result.childFailure.empty()) ADD_FAILURE() << "in the child: " << result.childFailure;
  }
};

void ApplyEnvironment(const std::vector<std::string>& environment) {
  for (const std::string& entry : environment) {
    std::size_t equals = entry.find('=');
    if (equals == std::string::npos) continue;
    setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
  }
}

void FinishStatus(pid_t pid, PtyResult& result) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
}

// Reads the master side until the child's last descriptor on the slave is
// gone (EIO), typing the input once the prompt has appeared.
void Collect(int master, const PtyOptions& options, PtyResult& result) {
  bool typed = options.input.empty();
  auto typeIfReady = [&] {
    if (typed) return;
    if (!options.promptBeforeInput.empty() &&
        result.output.find(options.promptBeforeInput) == std::string::npos) {
      return;
    }
    std::string_view rest = options.input;
    while (!rest.empty()) {
      ssize_t n = write(master, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    typed = true;
  };
  typeIfReady();
  char buffer[4096];
  for (;;) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      result.output.append(buffer, static_cast<std::size_t>(n));
      typeIfReady();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // EIO: the slave side is closed
  }
}

pid_t ForkOnPty(const PtyOptions& options, int& master) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(options.columns);
  size.ws_row = static_cast<unsigned short>(options.rows);
  fflush(nullptr);
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    if (options.rawOutput) {
      termios t{};
      if (tcgetattr(0, &t) == 0) {
        t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        tcsetattr(0, TCSANOW, &t);
      }
    }
    ApplyEnvironment(options.environment);
  }
  return pid;
}

}  // namespace

void FailInChild(const char* file, int line, std::string_view what) {
  const std::string text =
      std::string(file) + ":" + std::to_string(line) + ": " + std::string(what);
  const int fd = childReportFd >= 0 ? childReportFd : 2;
  std::string_view rest = text;
  while (!rest.empty()) {
    ssize_t n = write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  _exit(kChildCheckFailed);
}

PtyResult RunOnPty(const std::function<int()>& body, const PtyOptions& options) {
  ReportChannel channel;
  // Text the test's own process holds unwritten would be written again by
  // the child, into the child's output.
  fflush(nullptr);
  tavrin::host::ConsoleFlush();
  int master = -1;
  pid_t pid = ForkOnPty(options, master);
  if (pid == 0) {
    channel.BecomeChild();
    int status = body();
    fflush(nullptr);
    tavrin::host::ConsoleFlush();
    _exit(status);
  }
  PtyResult result;
  Collect(master, options, result);
  close(master);
  FinishStatus(pid, result);
  channel.Collect(result);
  return result;
}

PtyResult RunProgramOnPty(const std::vector<std::string>& argv, const PtyOptions& options) {
  int master = -1;
  pid_t pid = ForkOnPty(options, master);
  if (pid == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  PtyResult result;
  Collect(master, options, result);
  close(master);
  FinishStatus(pid, result);
  return result;
}

PtyResult RunWithPipe(const std::function<int()>& body,
                      const std::vector<std::string>& environment) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  ReportChannel channel;
  fflush(nullptr);
  tavrin::host::ConsoleFlush();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    channel.BecomeChild();
    close(fds[0]);
    dup2(fds[1], 1);
    close(fds[1]);
    ApplyEnvironment(environment);
    int status = body();
    fflush(nullptr);
    tavrin::host::ConsoleFlush();
    _exit(status);
  }
  close(fds[1]);
  PtyResult result;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n > 0) {
      result.output.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  close(fds[0]);
  FinishStatus(pid, result);
  channel.Collect(result);
  return result;
}

}  // namespace testkit

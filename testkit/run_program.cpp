// Starting the program in a child process with pipes on all three standard streams.
#include "testkit/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace testkit {

namespace {

void MakePipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

void CloseQuietly(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// One read of what the program wrote to fd, appended to sink; the end of the
// stream or a failure closes fd.
void ReadSome(int& fd, std::string& sink) {
  char chunk[4096];
  ssize_t r = read(fd, chunk, sizeof chunk);
  if (r > 0) {
    sink.append(chunk, static_cast<std::size_t>(r));
  } else if (r == 0 || errno != EINTR) {
    CloseQuietly(fd);
  }
}

}  // namespace

RunningProgram::RunningProgram(const ProgramOptions& options) : pendingInput_(options.input) {
#ifdef TAVRIN_PROGRAM
  const std::string program = options.program.empty() ? TAVRIN_PROGRAM : options.program;
#else
  const std::string program = options.program;
#endif
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  std::vector<char*> argp;
  for (std::string& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  std::vector<std::string> env = options.environment;
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // A program that ends without reading all its input must not take the
  // test down with it.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  MakePipe(in);
  MakePipe(out);
  MakePipe(err);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The child: only async-signal-safe calls until exec.
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    signal(SIGPIPE, SIG_DFL);
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
    execve(program.c_str(), argp.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  input_ = in[1];
  output_ = out[0];
  errors_ = err[0];
  fcntl(input_, F_SETFL, O_NONBLOCK);
}

RunningProgram::~RunningProgram() {
  if (!finished_) {
    try {
      Finish();
    } catch (...) {
    }
  }
}

bool RunningProgram::WaitForOutput(std::string_view text) {
  while (outputSoFar_.find(text) == std::string::npos) {
    if (output_ < 0) return false;
    ReadSome(output_, outputSoFar_);
  }
  return true;
}

void RunningProgram::CloseOutput() {
  CloseQuietly(output_);
}

void RunningProgram::Signal(int signal) {
  kill(pid_, signal);
}

ProgramResult RunningProgram::Finish() {
  ProgramResult result;
  result.output = std::move(outputSoFar_);
  finished_ = true;
  std::size_t written = 0;
  if (pendingInput_.empty()) CloseQuietly(input_);
  while (input_ >= 0 || output_ >= 0 || errors_ >= 0) {
    pollfd fds[3];
    int n = 0;
    if (input_ >= 0) fds[n++] = {input_, POLLOUT, 0};
    if (output_ >= 0) fds[n++] = {output_, POLLIN, 0};
    if (errors_ >= 0) fds[n++] = {errors_, POLLIN, 0};
    if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == input_) {
        ssize_t w = write(input_, pendingInput_.data() + written, pendingInput_.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if (w < 0 && errno != EAGAIN) written = pendingInput_.size();  // the program left early
        if (written == pendingInput_.size()) CloseQuietly(input_);
        continue;
      }
      int& fd = fds[i].fd == output_ ? output_ : errors_;
      std::string& sink = fds[i].fd == output_ ? result.output : result.errors;
      ReadSome(fd, sink);
    }
  }
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
  return result;
}

ProgramResult RunProgram(const ProgramOptions& options) {
  RunningProgram run(options);
  return run.Finish();
}

}  // namespace testkit

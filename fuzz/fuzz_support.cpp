// Shared set-up of the fuzz targets: private directory, silent console, the board of an input.
#include "fuzz/fuzz_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/errors.h"
#include "host/console.h"
#include "host/files.h"

namespace fuzzing {

using namespace tavrin;

namespace {

bool entered = false;
std::string startDirectory;    // where the fuzzer was started
std::string privateDirectory;  // where the program's files live

std::string FuzzPath(std::string_view name) {
  return privateDirectory + "/" + std::string(name);
}

// The arguments with relative paths made absolute; they live as long as the
// process, as libFuzzer expects of its argv.
std::vector<std::string> absoluteArguments;
std::vector<char*> argumentPointers;

void MakeArgumentsAbsolute(int* argc, char*** argv) {
  if (argc == nullptr || argv == nullptr || *argv == nullptr) return;
  char buffer[4096];
  const std::string here = getcwd(buffer, sizeof buffer) != nullptr ? buffer : ".";
  bool artifactPrefix = false;
  absoluteArguments.clear();
  for (int i = 0; i < *argc; ++i) {
    std::string argument = (*argv)[i];
    if (argument.rfind("-artifact_prefix=", 0) == 0) artifactPrefix = true;
    if (i > 0 && !argument.empty() && argument[0] != '-' && argument[0] != '/') {
      argument = here + "/" + argument;
    }
    absoluteArguments.push_back(argument);
  }
  if (!artifactPrefix)
    absoluteArguments.insert(absoluteArguments.begin() + 1, "-artifact_prefix=" + here + "/");
  argumentPointers.clear();
  for (std::string& argument : absoluteArguments) argumentPointers.push_back(argument.data());
  argumentPointers.push_back(nullptr);
  *argc = static_cast<int>(absoluteArguments.size());
  *argv = argumentPointers.data();
}

}  // namespace

void EnterFuzzDirectory(int* argc, char*** argv) {
  if (entered) return;
  entered = true;
  MakeArgumentsAbsolute(argc, argv);
  const char* base = std::getenv("TMPDIR");
  // A name in lower case, as the program creates names: it is then found
  // without listing the temporary directory on every input.
  std::string directory;
  for (int k = 0;; ++k) {
    directory = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tavrin-fuzz-" +
                std::to_string(getpid()) + "-" + std::to_string(k);
    if (mkdir(directory.c_str(), 0700) == 0) break;
    if (errno != EEXIST || k > 1000) std::abort();
  }
  privateDirectory = directory;
  // A fuzzer is started by the thousand (the smoke run, -jobs): a directory
  // left by each would fill the temporary directory, and every run there
  // that lists it would pay for them.
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(privateDirectory, ignored);
  });
  char buffer[4096];
  if (getcwd(buffer, sizeof buffer) == nullptr) std::abort();
  startDirectory = buffer;
  std::fflush(stdout);
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0 || dup2(null, 1) < 0) std::abort();
  close(null);
  host::ConsoleReset();
}

void RunCatchingEnd(const std::function<void()>& step) {
  if (chdir(privateDirectory.c_str()) != 0) std::abort();
  try {
    step();
  } catch (const RunEnded&) {
  }
  if (chdir(startDirectory.c_str()) != 0) std::abort();
}

Board FuzzBoard(std::size_t size) {
  Board board;
  board.names.input = FuzzDosName("BOARD.GBR");
  board.names.hits = FuzzDosName("TAVRIN.TMP");
  board.names.drillText = FuzzDosName("TAVRIN.TM2");
  board.inputSize = static_cast<std::int64_t>(size);
  return board;
}

namespace {

// True when a file of the program's work-file forms is in the fuzz directory.
bool WorkFileLeft() {
  DIR* directory = opendir(privateDirectory.c_str());
  if (directory == nullptr) std::abort();
  bool left = false;
  while (const dirent* entry = readdir(directory)) {
    const std::string_view name = entry->d_name;
    if (name.starts_with("tavri") || name.starts_with(".tavrin-")) left = true;
  }
  closedir(directory);
  return left;
}

}  // namespace

void EndRunLeavingNoWorkFile() {
  RunCatchingEnd([] { EndRun(); });
  if (host::DosWorkFilesHeld() != 0 || WorkFileLeft()) std::abort();
}

void PutFile(std::string_view name, const std::uint8_t* data, std::size_t size) {
  const std::string path = FuzzPath(name);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  for (std::size_t done = 0; done < size;) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  close(fd);
}

void PutFile(std::string_view name, std::string_view bytes) {
  PutFile(name, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

String255 FuzzDosName(std::string_view name) {
  String255 full = host::DosFormOfHostPath(privateDirectory);
  full += '\\';
  full += name;
  return full;
}

bool FuzzFileExists(std::string_view name) {
  return access(FuzzPath(name).c_str(), F_OK) == 0;
}

bool ReadFuzzFile(std::string_view name, std::string& bytes) {
  bytes.clear();
  const int fd = open(FuzzPath(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char block[65536];
  ssize_t n = 0;
  while ((n = read(fd, block, sizeof block)) > 0) bytes.append(block, static_cast<std::size_t>(n));
  close(fd);
  return n == 0;
}

void RemoveFuzzFile(std::string_view name) {
  if (unlink(FuzzPath(name).c_str()) != 0 && errno != ENOENT) std::abort();
}

}  // namespace fuzzing

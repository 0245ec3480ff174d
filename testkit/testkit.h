// Test helpers shared by every subsystem's tests: scratch directories and file bytes.
#pragma once

#include <string>
#include <string_view>

namespace testkit {

// A fresh private directory under the system temporary directory, removed
// with everything in it when the value goes out of scope. With enter set the
// process works inside it until then (tests run one per process).
class TempDir {
 public:
  explicit TempDir(bool enter = false);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path()/name.
  std::string file(std::string_view name) const;

 private:
  std::string path_;
  std::string previous_cwd_;
};

// Whole-file access in bytes, for fixtures and for comparing outputs exactly.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, std::string_view bytes);
bool PathExists(const std::string& path);

// Where the repository lies, for the bundled examples.
std::string SourceDir();

}  // namespace testkit

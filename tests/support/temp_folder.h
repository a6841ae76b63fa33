// Scratch folders and files for tests: a fresh folder per use, removed with everything in it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::test_support {

class TempFolder {
 public:
  // A folder nobody else holds under the system's temporary folder, named `prefix`-<random>.
  // A test that cannot have one fails.
  explicit TempFolder(const std::string& prefix = "tarnwick-test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of `name` in the folder.
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  // Writes `text` to `relative`, creating the folders on the way.
  void write(const std::string& relative, const std::string& text) const;
  // Names of every entry in the folder, sorted.
  std::vector<std::string> entries() const;

 private:
  std::filesystem::path path_;
};

// The whole file, bytes as they are; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Replaces the file's contents with `contents`, bytes as they are.
void write_file(const std::filesystem::path& path, const std::string& contents);

}  // namespace tarnwick::test_support

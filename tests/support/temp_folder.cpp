/*
 * Gives a test its own scratch folder and small helpers to fill, list and read it. The helpers for
 * whole files are free functions, so they also work on paths outside such a folder.
 */
#include "tests/support/temp_folder.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace tarnwick::test_support {

namespace fs = std::filesystem;

TempFolder::TempFolder(const std::string& prefix) {
  // create_directory fails for a name that exists, so the folder is this object's alone.
  std::random_device random;
  // An empty path_ means no folder yet; a name already taken leaves it empty and the next number
  // is tried.
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const fs::path candidate =
        fs::temp_directory_path() / (prefix + "-" + std::to_string(random()));
    std::error_code error;
    if (fs::create_directory(candidate, error)) path_ = candidate;
  }
  if (path_.empty()) throw std::runtime_error("no temporary folder for " + prefix);
}

TempFolder::~TempFolder() {
  // With an error code remove_all reports a failure there instead of throwing out of the
  // destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void TempFolder::write(const std::string& relative, const std::string& text) const {
  const fs::path target = path_ / relative;
  fs::create_directories(target.parent_path());
  write_file(target, text);
}

std::vector<std::string> TempFolder::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  // The directory iterator gives no particular order, so sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

}  // namespace tarnwick::test_support

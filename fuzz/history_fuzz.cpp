// Feeds arbitrary bytes to the history loader as the file "history.json" and checks that it
// keeps all runs of a valid file or none, and that what it kept survives a save and a load.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "history/result_history.h"

namespace {

using tarnwick::ResultHistory;

void fail(const char* what) {
  std::fprintf(stderr, "history_fuzz: %s\n", what);
  std::abort();
}

// Created once and removed at exit. Kept in a buffer that is never destroyed, so the exit
// handler can still read it.
const char* work_directory() {
  static char directory[4096];
  if (directory[0] == '\0') {
    const std::string pattern =
        (std::filesystem::temp_directory_path() / "tarnwick-history-fuzz-XXXXXX").string();
    if (pattern.size() >= sizeof directory) fail("temporary directory name too long");
    pattern.copy(directory, pattern.size());
    if (::mkdtemp(directory) == nullptr) fail("cannot create a work directory");
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(work_directory(), ignored);
    });
  }
  return directory;
}

// The size of the "runs" array when the bytes hold a JSON object with one, read the way the
// loader reads (first value only, byte-order mark allowed); -1 otherwise.
long long runs_array_size(const std::string& bytes) {
  nlohmann::json document;
  try {
    std::istringstream in(bytes);
    in >> document;
  } catch (const nlohmann::json::exception&) {
    return -1;
  }
  if (!document.is_object()) return -1;
  const auto runs = document.find("runs");
  if (runs == document.end() || !runs->is_array()) return -1;
  return static_cast<long long>(runs->size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string path = std::string(work_directory()) + "/history.json";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) fail("cannot write the input file");
  }

  ResultHistory history(path);
  history.load();
  const auto loaded = history.runs().size();
  const long long expected = runs_array_size(bytes);

  // All or nothing: either every element of "runs" became a run, or the history is empty.
  const bool is_loaded = history.load_status() == ResultHistory::LoadStatus::kLoaded;
  if (is_loaded && static_cast<long long>(loaded) != expected) fail("partial history loaded");
  if (!is_loaded && loaded != 0) fail("runs kept from a file that is not a history");
  if (is_loaded) {
    // The pure parser and the loader agree.
    const auto parsed = tarnwick::parse_history(bytes);
    if (!parsed || *parsed != history.runs()) fail("parse_history and load disagree");

    // What was loaded survives a save and a load unchanged, and saving is stable.
    if (!history.save()) fail("save failed");
    const std::string saved = tarnwick::serialize_history(history.runs());
    ResultHistory reloaded(path);
    reloaded.load();
    if (reloaded.load_status() != ResultHistory::LoadStatus::kLoaded) fail("saved file unreadable");
    if (reloaded.runs() != history.runs()) fail("round trip changed the runs");
    if (tarnwick::serialize_history(reloaded.runs()) != saved) fail("saved text not stable");
  }
  std::filesystem::remove(path);
  return 0;
}

// tarnwick-cli cores, run for real: every logical processor of this machine mapped, each worker
// seen pinned from outside the program while it runs, and the picture rendered by a browser.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "sys/cpu_topology.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using tarnwick::test_support::ChildProcess;
using tarnwick::test_support::ChildSetup;

std::string field(const fs::path& status, const std::string& name) {
  std::ifstream in(status);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(name + ":", 0) == 0) {
      const size_t value = line.find_first_not_of(" \t", name.size() + 1);
      return value == std::string::npos ? "" : line.substr(value);
    }
  }
  return "";
}

TEST(CoresProgram, PinsEachWorkerToItsProcessorAndMapsThemAll) {
  const std::optional<std::vector<int32_t>> online = [] {
    std::ifstream in("/sys/devices/system/cpu/online");
    std::string text;
    std::getline(in, text);
    return tarnwick::parse_cpu_list(text);
  }();
  ASSERT_TRUE(online && !online->empty());

  tarnwick::test_support::TempFolder folder("cores-program");
  ChildSetup setup;
  setup.argv = {TARNWICK_CLI_PROGRAM,  "cores", "--repeats", "1", "--json", "--svg",
                folder.file("map.svg")};
  setup.out = folder.path() / "out";
  setup.err = folder.path() / "err";
  ChildProcess child(std::move(setup));

  // Watch every thread of the program until it ends: which ones are held to one processor.
  const fs::path proc = "/proc/" + std::to_string(child.pid());
  std::set<int32_t> pinned_to;  // processors some thread other than the main one was held to
  std::set<std::string> main_thread_lists;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(8);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string state = field(proc / "status", "State");
    if (state.empty() || state[0] == 'Z') break;
    std::error_code error;
    for (fs::directory_iterator it(proc / "task", error), end; !error && it != end;
         it.increment(error)) {
      const std::string list = field(it->path() / "status", "Cpus_allowed_list");
      if (list.empty()) continue;
      if (it->path().filename() == std::to_string(child.pid())) {
        main_thread_lists.insert(list);
        continue;
      }
      const auto cpus = tarnwick::parse_cpu_list(list);
      if (cpus && cpus->size() == 1) pinned_to.insert(cpus->front());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(child.wait_for_exit(), 0) << child.err();

  EXPECT_EQ(pinned_to, std::set<int32_t>(online->begin(), online->end()));
  if (online->size() > 1) {
    // The program itself stays free; only its workers are placed.
    for (const std::string& list : main_thread_lists)
      EXPECT_NE(list.find_first_of("-,"), std::string::npos) << list;
  }

  const nlohmann::json map = nlohmann::json::parse(child.out());
  EXPECT_EQ(map["verified"], true);
  // The machine block every exported result carries.
  EXPECT_EQ(map["machine"]["build"]["platform"], "linux");
  EXPECT_EQ(map["machine"]["usable_processors"], online->size());
  ASSERT_EQ(map["processors"].size(), online->size());
  for (size_t i = 0; i < online->size(); ++i) {
    EXPECT_EQ(map["processors"][i]["processor"], (*online)[i]);
    EXPECT_EQ(map["processors"][i]["scores"].size(), 1u);
    EXPECT_GT(map["processors"][i]["median"].get<double>(), 0.0);
  }
  const std::string err = child.err();
  EXPECT_NE(err.find("about"), std::string::npos) << err;  // the time it will take, up front
  EXPECT_NE(err.find("[1/"), std::string::npos) << err;    // and progress

  // Opened once in a browser: the bars are drawn (the blue of a processor that does not stand
  // out, or the red of one that does).
  ChildSetup browser;
  browser.argv = {"/usr/bin/chromium",
                  "--headless",
                  "--no-sandbox",
                  "--disable-gpu",
                  "--no-first-run",
                  "--user-data-dir=" + folder.file("profile"),
                  "--screenshot=" + folder.file("map.png"),
                  "--window-size=600,400",
                  "file://" + folder.file("map.svg")};
  browser.out = folder.path() / "browser.out";
  browser.err = folder.path() / "browser.err";
  ASSERT_EQ(tarnwick::test_support::run_to_end(std::move(browser)).exit_code, 0);
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels = stbi_load(folder.file("map.png").c_str(), &width, &height, &channels, 3);
  ASSERT_NE(pixels, nullptr);
  int64_t bar_pixels = 0;
  for (int64_t i = 0; i < int64_t{width} * height; ++i) {
    const stbi_uc* p = pixels + i * 3;
    const bool blue = p[0] == 0x3a && p[1] == 0x7b && p[2] == 0xd5;
    const bool red = p[0] == 0xd9 && p[1] == 0x53 && p[2] == 0x4f;
    bar_pixels += blue || red;
  }
  stbi_image_free(pixels);
  EXPECT_GT(bar_pixels, 32 * 20 * static_cast<int64_t>(online->size()) / 4);
}

}  // namespace

/*
 * Runs a window program on a private Xvfb display and operates it from outside through
 * command-line tools, each started by run_program and waited for. An XServer must outlive the
 * WindowProgram objects that refer to it. wait_for_window has to succeed before close, geometry or
 * title, because it stores the window id they pass on. Screenshots and pointer positions both use
 * coordinates of the whole screen, so a place found in a Screenshot can be clicked as it is.
 */
#include "tests/support/x_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace tarnwick::test_support {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int run_program(const std::vector<std::string>& args, std::string* output,
                const std::map<std::string, std::string>& env) {
  const TempFolder scratch("tarnwick-run");
  ChildSetup setup;
  setup.argv = args;
  // Output goes through a file in the scratch folder, which is declared before the child and so is
  // destroyed after it.
  if (output != nullptr) setup.out = scratch.path() / "out";
  if (!env.empty()) setup.environment = environment_with(env);
  try {
    ChildProcess child(std::move(setup));
    const int status = child.wait_for_exit();
    // Filled whatever the exit status, but left untouched when an exception leads to -1.
    if (output != nullptr) *output = child.out();
    return status;
  } catch (const std::exception&) {
    return -1;
  }
}

XServer::XServer() {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  // Xvfb writes its display number to the write end once it accepts clients.
  const int read_end = fds[0];
  // Only the write end is meant for Xvfb, so the read end is closed when the child executes it.
  fcntl(read_end, F_SETFD, FD_CLOEXEC);
  ChildSetup setup;
  setup.argv = {"Xvfb",      "-displayfd", std::to_string(fds[1]),
                "-screen",   "0",          "1920x1080x24",
                "-nolisten", "tcp",        "-noreset"};
  server_.emplace(std::move(setup));
  // With this copy of the write end still open, the read loop below would never see the end of the
  // pipe if Xvfb quit without writing a number, and would wait forever.
  close(fds[1]);
  std::string number;
  char c = 0;
  while (read(read_end, &c, 1) == 1 && c != '\n') number += c;
  close(read_end);
  if (number.empty())
    throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
  display_ = ":" + number;
}

XServer::~XServer() {
  if (!server_) return;
  server_->send(SIGTERM);
  server_->wait_for_exit_within(5000ms);  // what still runs then is killed with the object
}

// The bytes must be width * height * 3, row by row from the top, three per pixel; at() relies on
// this and checks only the coordinates.
Screenshot::Screenshot(int width, int height, std::vector<uint8_t> rgb)
    : width_(width), height_(height), rgb_(std::move(rgb)) {}

Rgb Screenshot::at(int x, int y) const {
  // Callers may probe just outside the screen: -1 is no real channel value, so such a pixel is not
  // near any of the theme's colours at the tolerances in use.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return Rgb{-1, -1, -1};
  const size_t i = (static_cast<size_t>(y) * width_ + x) * 3;
  return Rgb{rgb_[i], rgb_[i + 1], rgb_[i + 2]};
}

int Screenshot::count(int x0, int y0, int x1, int y1, const std::function<bool(Rgb)>& match) const {
  int n = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) n += match(at(x, y)) ? 1 : 0;
  }
  return n;
}

bool Screenshot::save_png(const std::string& path) const {
  return stbi_write_png(path.c_str(), width_, height_, 3, rgb_.data(), width_ * 3) != 0;
}

std::string read_text(const Screenshot& shot, int x, int y, int width, int height) {
  // Grey by the brightest channel, so teal, orange and red text stand out as well as white.
  std::vector<uint8_t> crop(static_cast<size_t>(width) * height);
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      const Rgb p = shot.at(x + col, y + row);
      // Teal {0, 212, 170} becomes 212. The clamp turns the -1 of pixels outside the screen into
      // black.
      crop[static_cast<size_t>(row) * width + col] =
          static_cast<uint8_t>(std::clamp(std::max({p.r, p.g, p.b}), 0, 255));
    }
  }
  const fs::path folder = fs::temp_directory_path();
  // The process id keeps test processes running side by side apart, but two calls within one
  // process share these names and must not overlap.
  const std::string stem = "tarnwick-ocr-" + std::to_string(getpid());
  const fs::path raw = folder / (stem + ".png");
  const fs::path prepared = folder / (stem + "-prepared.png");
  std::string text;
  // The threshold comes after the inversion, so whatever was brighter than about a quarter of the
  // stretched range turns black and the rest white. If a step fails, the text stays empty.
  if (stbi_write_png(raw.c_str(), width, height, 1, crop.data(), width) != 0 &&
      run_program({"convert", raw.string(), "-resize", "300%", "-normalize", "-negate",
                   "-threshold", "75%", prepared.string()}) == 0) {
    run_program({"tesseract", prepared.string(), "-", "--psm", "6"}, &text,
                {{"OMP_THREAD_LIMIT", "1"}});
  }
  // Removing a file that was never written is not an error here, so a failed conversion needs no
  // special case.
  fs::remove(raw);
  fs::remove(prepared);
  return text;
}

std::string squeeze_spaces(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r';
    if (space) {
      // Leading white space is dropped as well, because nothing is added while out is empty: "
      // a\n\n b" gives "a b".
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool near(Rgb pixel, Rgb want, int tolerance) {
  // The limit is inclusive and applies to each channel by itself. At the default of 6, exact greys
  // of 13 and 20 still differ.
  return std::abs(pixel.r - want.r) <= tolerance && std::abs(pixel.g - want.g) <= tolerance &&
         std::abs(pixel.b - want.b) <= tolerance;
}

WindowProgram::WindowProgram(const XServer& x, const std::string& program, const fs::path& folder,
                             const std::map<std::string, std::string>& env,
                             const std::vector<std::string>& launcher,
                             const std::string& window_title)
    : x_(x), folder_(folder), window_title_(window_title) {
  fs::create_directories(folder_);
  // The program keeps its history beside itself, so each test runs its own copy.
  const fs::path copy = folder_ / fs::path(program).filename();
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
  std::map<std::string, std::string> all = env;
  // Set after copying env, so the private display wins over a DISPLAY given by the caller.
  all["DISPLAY"] = x_.display();
  std::vector<std::string> args = launcher;
  args.push_back(copy.string());
  ChildSetup setup;
  setup.argv = std::move(args);
  setup.environment = environment_with(all);
  setup.working_folder = folder_;
  child_.emplace(std::move(setup));
  // With a launcher this is the launcher's process, which is why the window is then searched by
  // title.
  pid_ = child_->pid();
}

WindowProgram::~WindowProgram() = default;  // the child, if it still runs, is killed and reaped

std::string WindowProgram::wait_for_window(std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::string out;
    if (window_title_.empty()) {
      run_program({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid_)}, &out,
                  {{"DISPLAY", x_.display()}});
    } else {
      // xdotool takes the name as a regular expression; the anchors demand the whole title, and
      // special characters in it would act as pattern syntax.
      run_program({"xdotool", "search", "--onlyvisible", "--name", "^" + window_title_ + "$"}, &out,
                  {{"DISPLAY", x_.display()}});
    }
    if (!out.empty()) {
      // Several windows may match, one id per line; the first is kept.
      window_id_ = out.substr(0, out.find('\n'));
      // Nothing hovered, and a few frames so the first layout has settled.
      run_program({"xdotool", "mousemove", "0", "0"}, nullptr, {{"DISPLAY", x_.display()}});
      std::this_thread::sleep_for(500ms);
      return window_id_;
    }
    if (child_->wait_for_exit_within(0ms)) return {};  // the program ended instead
    std::this_thread::sleep_for(100ms);
  }
  return {};
}

Screenshot WindowProgram::screenshot() const {
  const fs::path raw = folder_ / "screen.rgb";
  const int status = run_program({"import", "-display", x_.display(), "-window", "root", "-depth",
                                  "8", ("rgb:" + raw.string())});
  std::vector<uint8_t> bytes;
  if (status == 0) {
    std::ifstream in(raw, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  fs::remove(raw);
  // Raw 8-bit RGB has no header, so a full screen is exactly 6,220,800 bytes. This one check also
  // catches a failed import, which leaves bytes empty.
  if (bytes.size() != 1920u * 1080u * 3u) throw std::runtime_error("screenshot failed");
  return Screenshot(1920, 1080, std::move(bytes));
}

void WindowProgram::click(int x, int y) const {
  run_program({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)}, nullptr,
              {{"DISPLAY", x_.display()}});
  std::this_thread::sleep_for(100ms);  // a frame with the pointer over the button
  run_program({"xdotool", "click", "1"}, nullptr, {{"DISPLAY", x_.display()}});
}

void WindowProgram::press(int x, int y, std::chrono::milliseconds held) const {
  run_program({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)}, nullptr,
              {{"DISPLAY", x_.display()}});
  std::this_thread::sleep_for(100ms);
  run_program({"xdotool", "mousedown", "1"}, nullptr, {{"DISPLAY", x_.display()}});
  // A lower bound: starting the xdotool process that releases the button adds to it.
  std::this_thread::sleep_for(held);
  run_program({"xdotool", "mouseup", "1"}, nullptr, {{"DISPLAY", x_.display()}});
}

void WindowProgram::close() const {
  run_program({TARNWICK_X_CLOSE_WINDOW, x_.display(), window_id_});
}

std::optional<int> WindowProgram::wait_exit(std::chrono::milliseconds limit) {
  const std::optional<int> status = child_->wait_for_exit_within(limit);
  // The system may reuse the number of a reaped process, so it is forgotten.
  if (status) pid_ = -1;
  return status;
}

bool WindowProgram::geometry(int& x, int& y, int& width, int& height) const {
  std::string out;
  if (run_program({"xdotool", "getwindowgeometry", "--shell", window_id_}, &out,
                  {{"DISPLAY", x_.display()}}) != 0) {
    return false;
  }
  // The window number is skipped and not counted, hence 4. A reply cut short returns false but may
  // already have changed some of the outputs.
  return std::sscanf(out.c_str(), "WINDOW=%*d\nX=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d", &x, &y, &width,
                     &height) == 4;
}

std::string WindowProgram::title() const {
  std::string out;
  run_program({"xdotool", "getwindowname", window_id_}, &out, {{"DISPLAY", x_.display()}});
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace tarnwick::test_support

// The pieces of an end-to-end test of the window: a private X server, the program started in a
// folder of its own, screenshots read back as pixels, clicks and a polite close.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace tarnwick::test_support {

// Runs a program to its end and returns its exit status (-1 when it could not run); its
// standard output goes to `output` when given.
int run_program(const std::vector<std::string>& args, std::string* output = nullptr,
                const std::map<std::string, std::string>& env = {});

// Xvfb on a free display, 1920 x 1080 x 24, for the life of the object.
class XServer {
 public:
  XServer();
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  const std::string& display() const { return display_; }
  pid_t pid() const { return server_ ? server_->pid() : -1; }

 private:
  std::optional<ChildProcess> server_;
  std::string display_;
};

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// The whole screen as RGB pixels.
class Screenshot {
 public:
  Screenshot(int width, int height, std::vector<uint8_t> rgb);
  int width() const { return width_; }
  int height() const { return height_; }
  Rgb at(int x, int y) const;
  // Pixels of the rectangle [x0, x1) x [y0, y1) for which `match` holds.
  int count(int x0, int y0, int x1, int y1, const std::function<bool(Rgb)>& match) const;
  bool save_png(const std::string& path) const;

 private:
  int width_;
  int height_;
  std::vector<uint8_t> rgb_;
};

// The text in the rectangle (x, y, width, height) of `shot`, read by OCR (tesseract) after
// enlarging and inverting it: light text on the dark theme reads as dark text on white.
std::string read_text(const Screenshot& shot, int x, int y, int width, int height);

// `text` with every run of white space made one space, for comparing OCR output.
std::string squeeze_spaces(const std::string& text);

// Close enough to `want` (each channel within `tolerance`).
bool near(Rgb pixel, Rgb want, int tolerance = 6);

// One run of the window program from a fresh folder, so that its "history.json" and
// "imgui.ini" are its own.
class WindowProgram {
 public:
  // Copies `program` into `folder` (created if needed) and starts it there on `x`, through
  // `launcher` when given (e.g. {"wine"}: the copy's path becomes its last argument). A launched
  // program's window is found by its title, `window_title`, instead of by process.
  WindowProgram(const XServer& x, const std::string& program, const std::filesystem::path& folder,
                const std::map<std::string, std::string>& env = {},
                const std::vector<std::string>& launcher = {},
                const std::string& window_title = {});
  // Kills the program if it is still running.
  ~WindowProgram();
  WindowProgram(const WindowProgram&) = delete;
  WindowProgram& operator=(const WindowProgram&) = delete;

  // Waits until the window is mapped; returns its X id, or empty after `limit`.
  std::string wait_for_window(std::chrono::seconds limit = std::chrono::seconds(20));
  Screenshot screenshot() const;
  void click(int x, int y) const;
  // Moves the pointer to (x, y), then presses the left button and releases it `held` later.
  void press(int x, int y, std::chrono::milliseconds held) const;
  // Asks the window to close, as a window manager's close button does.
  void close() const;
  // Waits for the program to end; its exit status, or nullopt after `limit`.
  std::optional<int> wait_exit(std::chrono::milliseconds limit);
  // Window position and size on the screen, from the X server.
  bool geometry(int& x, int& y, int& width, int& height) const;
  std::string title() const;

  pid_t pid() const { return pid_; }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  const XServer& x_;
  std::filesystem::path folder_;
  std::optional<ChildProcess> child_;
  pid_t pid_ = -1;  // the started program's, -1 once wait_exit saw it end
  std::string window_id_;
  std::string window_title_;
};

}  // namespace tarnwick::test_support

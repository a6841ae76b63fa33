// The one top-level window and its OpenGL 3 context, on GLFW. The shell sees only this narrow
// interface; nothing else in the program includes GLFW.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

struct GLFWwindow;

namespace tarnwick {

// A buffer resize asked for by the window system, applied by the frame loop before it draws.
struct ResizeRequest {
  bool pending = false;
  uint32_t width = 0;  // framebuffer size in pixels
  uint32_t height = 0;
};

// Notes a new framebuffer size. A minimised window asks for nothing; of several sizes before
// the next frame the last one wins.
inline void note_resize(ResizeRequest& request, int width, int height, bool minimised) {
  if (minimised || width <= 0 || height <= 0) return;
  request.pending = true;
  request.width = static_cast<uint32_t>(width);
  request.height = static_cast<uint32_t>(height);
}

class Window {
 public:
  // Opens a visible width x height window centred on the primary monitor, with the program's
  // icon, an OpenGL 3 context made current and vertical sync on. Returns null and sets `error`
  // to one line saying what could not be created.
  static std::unique_ptr<Window> create(int width, int height, const char* title,
                                        std::string& error);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  GLFWwindow* handle() const { return window_; }
  // The window's DPI: the monitor content scale times 96.
  float dpi() const;
  // Handles every queued event; size changes land in resize_request.
  void poll_events();
  // Like poll_events, but first waits up to `timeout` for an event when none is queued.
  void wait_events(std::chrono::nanoseconds timeout);
  // Whether input (pointer, buttons, wheel, keys, focus) or a size or exposure change reached the
  // window since the last call.
  bool take_input();
  bool close_requested() const;
  // Shows the frame, then waits out the display period if vertical sync did not.
  void present();
  // The framebuffer size in pixels.
  void framebuffer_size(int& width, int& height) const;
  // Puts the threads of a software OpenGL rasteriser, if the context has one, at the lowest
  // scheduling priority, so that drawing the window never takes processor time the benchmark
  // needs. A hardware driver has no such threads and nothing changes.
  void yield_renderer_threads() const;
  // Turns the wait after present() on or off (on by default); off only for measurements.
  void set_pacing(bool on) { pacing_ = on; }

  ResizeRequest resize_request;
  bool input_seen = false;  // set by the event callbacks, cleared by take_input

 private:
  explicit Window(GLFWwindow* window);
  GLFWwindow* window_;
  std::chrono::nanoseconds display_period_;
  std::chrono::steady_clock::time_point last_present_;
  bool pacing_ = true;
};

}  // namespace tarnwick

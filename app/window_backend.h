// The window system and graphics device under the shell: one implementation per platform, chosen
// in CMake (GLFW + OpenGL 3 on Linux, Win32 + Direct3D 11 on Windows). The shell drives every
// frame through this interface and knows no windowing or graphics header.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "ui/preview_graphics.h"

namespace tarnwick {

class WindowBackend : public PreviewGraphics {
 public:
  // Opens a visible width x height window (physical pixels) centred on the primary monitor, with
  // the program's icon, its graphics device, vertical sync and the toolkit's platform and
  // renderer backends initialised (the toolkit's context must exist). Returns null and sets
  // `error` to one line saying what could not be created (the window or the device).
  static std::unique_ptr<WindowBackend> create(int width, int height, const char* title,
                                               std::string& error);
  ~WindowBackend() override = default;

  // The window's DPI (96 at 100 %).
  virtual float dpi() const = 0;
  // Handles every queued event; a size change is recorded and applied by begin_frame.
  virtual void poll_events() = 0;
  // Like poll_events, but first waits up to `timeout` for an event when none is queued.
  virtual void wait_events(std::chrono::nanoseconds timeout) = 0;
  // Whether input (pointer, buttons, wheel, keys, focus) or a size or exposure change reached the
  // window since the last call.
  virtual bool take_input() = 0;
  virtual bool close_requested() const = 0;
  // Applies a pending resize, then starts the toolkit's platform and renderer frame (before
  // ImGui::NewFrame).
  virtual void begin_frame() = 0;
  // Clears the back buffer to `clear` (RGBA), draws the toolkit's draw data and presents; waits
  // out the display period when presenting did not block (an occluded or minimised window).
  virtual void render_and_present(const float clear[4]) = 0;
  // Whether frames are drawn by a software rasteriser (llvmpipe, a software adapter).
  virtual bool software_renderer() const = 0;
  // Puts a software rasteriser's threads, if any, at the lowest scheduling priority.
  virtual void yield_renderer_threads() = 0;
  // Turns the wait after presenting on or off (on by default); off only for measurements.
  virtual void set_pacing(bool on) = 0;
  // Shuts the toolkit's backends down, then the device, then the window, in that order.
  virtual void shutdown() = 0;
};

}  // namespace tarnwick

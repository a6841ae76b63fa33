// The window on GLFW 3.3: created hidden, centred on the primary monitor, then shown.
#include <GLFW/glfw3.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/frame_pacing.h"
#include "app/icon.h"
#include "app/window.h"

namespace tarnwick {

namespace {

// glfwGetError also clears the stored error, so a second call for the same failure gives the
// fallback text. The description belongs to GLFW and may not outlast the next error, hence the
// copy.
std::string last_glfw_error() {
  const char* description = nullptr;
  glfwGetError(&description);
  return description != nullptr ? description : "no reason given";
}

// Does nothing until create has set the user pointer, so an event arriving earlier is dropped
// instead of dereferencing null.
void note_input(GLFWwindow* handle) {
  if (auto* window = static_cast<Window*>(glfwGetWindowUserPointer(handle))) {
    window->input_seen = true;
  }
}

void on_framebuffer_size(GLFWwindow* handle, int width, int height) {
  note_input(handle);
  auto* window = static_cast<Window*>(glfwGetWindowUserPointer(handle));
  if (window == nullptr) return;
  note_resize(window->resize_request, width, height,
              glfwGetWindowAttrib(handle, GLFW_ICONIFIED) != 0);
}

// Installed before the toolkit's backend, which calls them after its own.
void install_input_callbacks(GLFWwindow* handle) {
  glfwSetCursorPosCallback(handle, [](GLFWwindow* w, double, double) { note_input(w); });
  glfwSetCursorEnterCallback(handle, [](GLFWwindow* w, int) { note_input(w); });
  glfwSetMouseButtonCallback(handle, [](GLFWwindow* w, int, int, int) { note_input(w); });
  glfwSetScrollCallback(handle, [](GLFWwindow* w, double, double) { note_input(w); });
  glfwSetKeyCallback(handle, [](GLFWwindow* w, int, int, int, int) { note_input(w); });
  glfwSetCharCallback(handle, [](GLFWwindow* w, unsigned int) { note_input(w); });
  glfwSetWindowFocusCallback(handle, [](GLFWwindow* w, int) { note_input(w); });
  glfwSetWindowRefreshCallback(handle, [](GLFWwindow* w) { note_input(w); });
}

}  // namespace

std::unique_ptr<Window> Window::create(int width, int height, const char* title,
                                       std::string& error) {
  if (glfwInit() == GLFW_FALSE) {
    error = "cannot create the window: " + last_glfw_error();
    return nullptr;
  }
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  // Stays hidden until the position, icon and callbacks are set, so it does not appear elsewhere
  // and jump.
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_FALSE);  // the size is in physical pixels
  GLFWwindow* handle = glfwCreateWindow(width, height, title, nullptr, nullptr);
  if (handle == nullptr) {
    // One call must fetch both code and text, because it clears the error: last_glfw_error would
    // lose the code that tells a missing OpenGL context from other failures.
    const char* description = nullptr;
    const int code = glfwGetError(&description);
    const std::string reason = description != nullptr ? description : "no reason given";
    if (code == GLFW_VERSION_UNAVAILABLE || code == GLFW_API_UNAVAILABLE ||
        code == GLFW_FORMAT_UNAVAILABLE) {
      error = "cannot create the OpenGL 3 context: " + reason;
    } else {
      error = "cannot create the window: " + reason;
    }
    // The reason was copied into a string first, since GLFW's own text does not survive
    // termination.
    glfwTerminate();
    return nullptr;
  }

  // Centred on the primary monitor; on a screen smaller than the window the origin is negative.
  if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
    if (const GLFWvidmode* mode = glfwGetVideoMode(monitor)) {
      int mx = 0;
      int my = 0;
      glfwGetMonitorPos(monitor, &mx, &my);
      // On a 1920 pixel wide mode at mx 0, a 1280 pixel window starts at x = 320; on a 1024 pixel
      // one, at -128.
      glfwSetWindowPos(handle, mx + (mode->width - width) / 2, my + (mode->height - height) / 2);
    }
  }

  std::vector<uint8_t> large = draw_icon(48);
  std::vector<uint8_t> small = draw_icon(16);
  // GLFW copies the pixels during glfwSetWindowIcon, so the vectors need to live only until that
  // call returns.
  GLFWimage icons[2] = {{48, 48, large.data()}, {16, 16, small.data()}};
  glfwSetWindowIcon(handle, 2, icons);

  glfwMakeContextCurrent(handle);
  // Acts on the current context, so it must follow glfwMakeContextCurrent.
  glfwSwapInterval(1);

  std::unique_ptr<Window> window(new Window(handle));
  // Set before the callbacks and before the window is shown, so events caused by showing it find
  // their Window.
  glfwSetWindowUserPointer(handle, window.get());
  glfwSetFramebufferSizeCallback(handle, on_framebuffer_size);
  install_input_callbacks(handle);
  glfwShowWindow(handle);
  return window;
}

// The period for a rate of 0 stands when no monitor or video mode can be read; otherwise the
// primary monitor's refresh rate decides.
Window::Window(GLFWwindow* window)
    : window_(window),
      display_period_(display_period_for(0)),
      last_present_(std::chrono::steady_clock::now()) {
  if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
    if (const GLFWvidmode* mode = glfwGetVideoMode(monitor)) {
      display_period_ = display_period_for(mode->refreshRate);
    }
  }
}

// Terminating ends GLFW for the whole process, so only one Window may exist at a time.
Window::~Window() {
  glfwDestroyWindow(window_);
  glfwTerminate();
}

float Window::dpi() const {
  float x_scale = 1.0f;
  float y_scale = 1.0f;
  glfwGetWindowContentScale(window_, &x_scale, &y_scale);
  // A scale of 1.0 means 96 dpi, so 1.5 gives 144; the vertical scale is not used.
  return x_scale * 96.0f;
}

void Window::poll_events() {
  glfwPollEvents();
}

void Window::wait_events(std::chrono::nanoseconds timeout) {
  // GLFW takes seconds: 250 ms becomes 0.25. The timeout must not be negative, and an event ends
  // the wait early.
  glfwWaitEventsTimeout(std::chrono::duration<double>(timeout).count());
}

bool Window::take_input() {
  const bool seen = input_seen;
  input_seen = false;
  return seen;
}

bool Window::close_requested() const {
  return glfwWindowShouldClose(window_) != 0;
}

void Window::present() {
  glfwSwapBuffers(window_);
  const auto now = std::chrono::steady_clock::now();
  const auto wait = pacing_wait(now - last_present_, display_period_);
  if (pacing_ && wait.count() > 0) std::this_thread::sleep_for(wait);
  // Read again after the sleep; reusing now would count the sleep into the next frame's elapsed
  // time.
  last_present_ = std::chrono::steady_clock::now();
}

void Window::yield_renderer_threads() const {
  // Mesa's software rasteriser (llvmpipe) draws every frame on threads of its own, named
  // "llvmpipe-N", which would otherwise compete with the benchmark's workers for every core.
  std::error_code error;
  // With the error code, a directory that cannot be opened gives an empty loop instead of an
  // exception.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm_file(task.path() / "comm");
    std::string name;
    std::getline(comm_file, name);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // An unreadable name stays empty and is skipped too.
    if (name.rfind("llvmpipe", 0) != 0) continue;
    const id_t tid = static_cast<id_t>(std::stoul(task.path().filename().string()));
    setpriority(PRIO_PROCESS, tid, 19);  // a thread's own nice value on Linux
  }
}

void Window::framebuffer_size(int& width, int& height) const {
  glfwGetFramebufferSize(window_, &width, &height);
}

}  // namespace tarnwick

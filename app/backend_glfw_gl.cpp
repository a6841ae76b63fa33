// The window backend on GLFW 3.3 and OpenGL 3: the window is created hidden, centred on the
// primary monitor, given the icon and shown; its GL context draws the toolkit's frames with
// vertical sync and holds the preview texture, one RGBA8 texture replaced whole at each run start
// and refilled with glTexSubImage2D.
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/frame_pacing.h"
#include "app/icon.h"
#include "app/resize_request.h"
#include "app/software_renderer.h"
#include "app/window_backend.h"

namespace tarnwick {

namespace {

// Reading the error also clears it in GLFW, so this must be called once, straight after the call
// that failed and before glfwTerminate. The text belongs to GLFW and is copied into the returned
// string.
std::string last_glfw_error() {
  const char* description = nullptr;
  glfwGetError(&description);
  return description != nullptr ? description : "no reason given";
}

// Goes through intptr_t because the toolkit's id is pointer-sized and a GL name is 32 bits. GL
// never hands out name 0, so a zero id can stand for "no texture" throughout the class.
GLuint texture_name(ImTextureID texture) {
  return static_cast<GLuint>(reinterpret_cast<intptr_t>(texture));
}

ImTextureID texture_id(GLuint name) {
  return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(name));
}

// Owns the window, its GL context and GLFW itself from construction until shutdown. GLFW's
// callbacks reach the object through a raw pointer stored in the window, so it must not be copied
// or moved. They run inside poll_events and wait_events and only record what happened; begin_frame
// and take_input act on it later.
class GlfwGlBackend final : public WindowBackend {
 public:
  // The window's context must already be current, because the constructor asks GL for the
  // renderer's name.
  explicit GlfwGlBackend(GLFWwindow* window);
  ~GlfwGlBackend() override { shutdown(); }
  GlfwGlBackend(const GlfwGlBackend&) = delete;
  GlfwGlBackend& operator=(const GlfwGlBackend&) = delete;

  // Installs the event callbacks, starts the toolkit's backends and shows the window.
  void start();

  bool create_preview_texture(uint32_t width, uint32_t height) override;
  void upload_preview(const PixelBuffer& pixels, uint32_t first_row, uint32_t row_count) override;
  void release_preview() override;

  float dpi() const override;
  void poll_events() override { glfwPollEvents(); }
  void wait_events(std::chrono::nanoseconds timeout) override {
    // GLFW takes seconds as a double, so 500 ms is passed as 0.5; an event ends the wait early.
    glfwWaitEventsTimeout(std::chrono::duration<double>(timeout).count());
  }
  bool take_input() override {
    const bool seen = input_seen_;
    input_seen_ = false;
    return seen;
  }
  bool close_requested() const override { return glfwWindowShouldClose(window_) != 0; }
  void begin_frame() override;
  void render_and_present(const float clear[4]) override;
  bool software_renderer() const override { return software_renderer_; }
  void yield_renderer_threads() override;
  void set_pacing(bool on) override { pacing_ = on; }
  void shutdown() override;

 private:
  // Null until install_callbacks has stored the pointer, hence the test in each user of it.
  static GlfwGlBackend* of(GLFWwindow* handle) {
    return static_cast<GlfwGlBackend*>(glfwGetWindowUserPointer(handle));
  }
  static void note_input(GLFWwindow* handle) {
    if (GlfwGlBackend* backend = of(handle)) backend->input_seen_ = true;
  }
  static void on_framebuffer_size(GLFWwindow* handle, int width, int height);
  void install_callbacks();

  // Null once shutdown has run, which is how a second shutdown knows to do nothing.
  GLFWwindow* window_;
  bool toolkit_started_ = false;
  // Filled in by on_framebuffer_size and consumed by begin_frame.
  ResizeRequest resize_request_;
  int viewport_width_ = 0;  // framebuffer size the frames are drawn at
  int viewport_height_ = 0;
  bool input_seen_ = false;  // set by the event callbacks, cleared by take_input
  bool software_renderer_ = false;
  std::chrono::nanoseconds display_period_;
  // Taken after the pacing sleep, not at the swap itself.
  std::chrono::steady_clock::time_point last_present_;
  bool pacing_ = true;
  std::vector<uint8_t> staging_;  // the uploaded rows as bytes, reused by every upload
};

// The period starts at the 60 Hz fallback, 16,666,666 ns, and stays there when no monitor or video
// mode is reported. A 144 Hz mode makes it 6,944,444 ns.
GlfwGlBackend::GlfwGlBackend(GLFWwindow* window)
    : window_(window),
      display_period_(display_period_for(0)),
      last_present_(std::chrono::steady_clock::now()) {
  if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
    if (const GLFWvidmode* mode = glfwGetVideoMode(monitor)) {
      display_period_ = display_period_for(mode->refreshRate);
    }
  }
  // No size callback is installed yet, so the first frame's viewport has to be read here. It is in
  // pixels, which can differ from the window size in screen coordinates.
  glfwGetFramebufferSize(window_, &viewport_width_, &viewport_height_);
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  software_renderer_ = renderer != nullptr && is_software_renderer(renderer);
}

// Only records the size, so the viewport never changes in the middle of a frame. A resize also
// counts as input, which lets an idle frame loop notice it.
void GlfwGlBackend::on_framebuffer_size(GLFWwindow* handle, int width, int height) {
  note_input(handle);
  if (GlfwGlBackend* backend = of(handle)) {
    note_resize(backend->resize_request_, width, height,
                glfwGetWindowAttrib(handle, GLFW_ICONIFIED) != 0);
  }
}

// Installed before the toolkit's backend, which calls them after its own.
void GlfwGlBackend::install_callbacks() {
  // Stored first, since every callback below finds the backend through it.
  glfwSetWindowUserPointer(window_, this);
  glfwSetFramebufferSizeCallback(window_, on_framebuffer_size);
  glfwSetCursorPosCallback(window_, [](GLFWwindow* w, double, double) { note_input(w); });
  glfwSetCursorEnterCallback(window_, [](GLFWwindow* w, int) { note_input(w); });
  glfwSetMouseButtonCallback(window_, [](GLFWwindow* w, int, int, int) { note_input(w); });
  glfwSetScrollCallback(window_, [](GLFWwindow* w, double, double) { note_input(w); });
  glfwSetKeyCallback(window_, [](GLFWwindow* w, int, int, int, int) { note_input(w); });
  glfwSetCharCallback(window_, [](GLFWwindow* w, unsigned int) { note_input(w); });
  glfwSetWindowFocusCallback(window_, [](GLFWwindow* w, int) { note_input(w); });
  // Damaged window contents count as input too, so that they get redrawn.
  glfwSetWindowRefreshCallback(window_, [](GLFWwindow* w) { note_input(w); });
}

void GlfwGlBackend::start() {
  install_callbacks();
  glfwShowWindow(window_);
  // Passing true makes the toolkit install its own callbacks and chain to those already present.
  // Installed the other way round, ours would replace the toolkit's and it would receive no mouse
  // or keyboard events.
  ImGui_ImplGlfw_InitForOpenGL(window_, true);
  // GLSL 1.30 is the shading language of OpenGL 3.0, the context version that create asks for.
  ImGui_ImplOpenGL3_Init("#version 130");
  toolkit_started_ = true;
}

float GlfwGlBackend::dpi() const {
  float x_scale = 1.0f;
  float y_scale = 1.0f;
  glfwGetWindowContentScale(window_, &x_scale, &y_scale);
  // A content scale of 1.0 means 96 dpi, so 1.5 gives 144. Only the horizontal scale is used.
  return x_scale * 96.0f;
}

void GlfwGlBackend::begin_frame() {
  if (resize_request_.pending) {
    resize_request_.pending = false;
    viewport_width_ = static_cast<int>(resize_request_.width);
    viewport_height_ = static_cast<int>(resize_request_.height);
  }
  // Both backends must begin their frame before the caller starts the toolkit's own with
  // ImGui::NewFrame.
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
}

void GlfwGlBackend::render_and_present(const float clear[4]) {
  glViewport(0, 0, viewport_width_, viewport_height_);
  glClearColor(clear[0], clear[1], clear[2], clear[3]);
  glClear(GL_COLOR_BUFFER_BIT);
  // The draw data exists only after the caller has finished the frame with ImGui::Render.
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());

  glfwSwapBuffers(window_);
  const auto now = std::chrono::steady_clock::now();
  // At 60 Hz a swap that returns 2 ms after the last present leaves about 14.7 ms to sleep, while
  // one at 12.5 ms or later counts as paced by the display and sleeps nothing.
  const auto wait = pacing_wait(now - last_present_, display_period_);
  if (pacing_ && wait.count() > 0) std::this_thread::sleep_for(wait);
  // The clock is read again so that the sleep is not counted in the next interval. With the
  // earlier reading, the next frame would seem to have taken a full period already and would skip
  // its wait.
  last_present_ = std::chrono::steady_clock::now();
}

void GlfwGlBackend::yield_renderer_threads() {
  // Mesa's software rasteriser (llvmpipe) draws every frame on threads of its own, named
  // "llvmpipe-N", which would otherwise compete with the benchmark's workers for every core. A
  // hardware driver has no such threads and nothing changes.
  std::error_code error;
  // With the error code, a directory that cannot be opened gives an empty range instead of an
  // exception. Only threads that exist at this moment are visited.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm_file(task.path() / "comm");
    std::string name;
    std::getline(comm_file, name);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // "llvmpipe-3" passes.
    if (name.rfind("llvmpipe", 0) != 0) continue;
    // Each directory under task is named after its thread id.
    const id_t tid = static_cast<id_t>(std::stoul(task.path().filename().string()));
    setpriority(PRIO_PROCESS, tid, 19);  // a thread's own nice value on Linux
  }
}

bool GlfwGlBackend::create_preview_texture(uint32_t width, uint32_t height) {
  // The old texture goes first, so after a failure there is no preview texture at all.
  release_preview();
  GLuint texture = 0;
  glGenTextures(1, &texture);
  if (texture == 0) return false;
  // GL keeps errors until they are read, one per call. Emptying them here ensures that the check
  // after glTexImage2D reports only what this function caused.
  while (glGetError() != GL_NO_ERROR) {
  }
  glBindTexture(GL_TEXTURE_2D, texture);
  // The default minifying filter expects mipmaps; with only level 0 present the texture would be
  // incomplete and could not be sampled properly.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Clamping keeps the linear filter from blending one edge of the image with the opposite one.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Unpack state belongs to the context and other drawing code may have changed it. RGBA rows are
  // a multiple of 4 bytes, so alignment 4 adds no padding, and row length 0 means the rows are
  // tightly packed.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // Starts transparent black, as the engine's buffer does before any tile is done.
  std::vector<uint8_t> zero(static_cast<size_t>(width) * height * 4, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width),
               static_cast<GLsizei>(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, zero.data());
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &texture);
    return false;
  }
  // The members are set only once the texture is complete, so a nonzero id always has storage
  // behind it.
  texture_ = texture_id(texture);
  width_ = width;
  height_ = height;
  // The new texture holds none of the buffer's pixels yet.
  preview_outdated = true;
  return true;
}

// Copies a band of rows into staging_ and sends it to the same rows of the texture. The buffer is
// expected to have the size the texture was created with, as the band must fit inside it.
void GlfwGlBackend::upload_preview(const PixelBuffer& pixels, uint32_t first_row,
                                   uint32_t row_count) {
  if (texture_ == 0 || pixels.size_bytes() == 0) return;
  const uint32_t rows = static_cast<uint32_t>(pixels.height());
  const uint32_t width = static_cast<uint32_t>(pixels.width());
  if (first_row >= rows) return;
  // With 100 rows, a request for 16 from row 96 is cut to 4. The test above keeps the subtraction
  // from wrapping, and first_row + row_count is never formed, so a huge count cannot overflow.
  const uint32_t count = std::min(row_count, rows - first_row);
  if (count == 0) return;
  staging_.resize(static_cast<size_t>(width) * count * 4);
  if (first_row == 0 && count == rows) {
    pixels.copy_to(staging_.data());
  } else {
    uint8_t* out = staging_.data();
    for (uint32_t y = first_row; y < first_row + count; ++y) {
      for (uint32_t x = 0; x < width; ++x, out += 4) {
        const uint32_t word = pixels.load_word(static_cast<int32_t>(x), static_cast<int32_t>(y));
        // Copies the word's bytes in memory order, which GL then reads as R, G, B, A.
        std::memcpy(out, &word, 4);
      }
    }
  }
  glBindTexture(GL_TEXTURE_2D, texture_name(texture_));
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // The row offset applies to the texture only; staging_ already begins at first_row.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, static_cast<GLint>(first_row), static_cast<GLsizei>(width),
                  static_cast<GLsizei>(count), GL_RGBA, GL_UNSIGNED_BYTE, staging_.data());
}

void GlfwGlBackend::release_preview() {
  if (texture_ != 0) {
    const GLuint texture = texture_name(texture_);
    glDeleteTextures(1, &texture);
    texture_ = 0;
  }
  staging_ = {};
}

void GlfwGlBackend::shutdown() {
  // An explicit shutdown is followed by the destructor's, which must find nothing left to do.
  if (window_ == nullptr) return;
  if (toolkit_started_) {
    // The toolkit goes down while the window and context still exist: its renderer deletes GL
    // objects and its platform part puts the earlier callbacks back.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    toolkit_started_ = false;
  }
  release_preview();  // needs the GL context, which goes with the window
  glfwDestroyWindow(window_);
  window_ = nullptr;
  glfwTerminate();
}

}  // namespace

std::unique_ptr<WindowBackend> WindowBackend::create(int width, int height, const char* title,
                                                     std::string& error) {
  if (glfwInit() == GLFW_FALSE) {
    error = "cannot create the window: " + last_glfw_error();
    return nullptr;
  }
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  // Hidden until start, so that the window first appears in its final place and with its icon.
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_FALSE);  // the size is in physical pixels
  GLFWwindow* handle = glfwCreateWindow(width, height, title, nullptr, nullptr);
  if (handle == nullptr) {
    const char* description = nullptr;
    // Calls glfwGetError directly because the code is needed along with the text, and one read
    // clears both. The code decides whether the message blames the OpenGL context or the window.
    const int code = glfwGetError(&description);
    const std::string reason = description != nullptr ? description : "no reason given";
    if (code == GLFW_VERSION_UNAVAILABLE || code == GLFW_API_UNAVAILABLE ||
        code == GLFW_FORMAT_UNAVAILABLE) {
      error = "cannot create the OpenGL 3 context: " + reason;
    } else {
      error = "cannot create the window: " + reason;
    }
    glfwTerminate();
    return nullptr;
  }

  // Centred on the primary monitor; on a screen smaller than the window the origin is negative.
  if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
    if (const GLFWvidmode* mode = glfwGetVideoMode(monitor)) {
      int mx = 0;
      int my = 0;
      glfwGetMonitorPos(monitor, &mx, &my);
      // A 1280 by 800 window on a 1920 by 1080 monitor lands at 320, 140 from the monitor's
      // corner, which itself need not be at the desktop's origin.
      glfwSetWindowPos(handle, mx + (mode->width - width) / 2, my + (mode->height - height) / 2);
    }
  }

  std::vector<uint8_t> large = draw_icon(48);
  std::vector<uint8_t> small = draw_icon(16);
  GLFWimage icons[2] = {{48, 48, large.data()}, {16, 16, small.data()}};
  // GLFW copies the pixels before returning, so the two vectors need to live only until here.
  glfwSetWindowIcon(handle, 2, icons);

  // Must precede both the swap interval, which applies to the current context, and the backend's
  // constructor, which queries GL.
  glfwMakeContextCurrent(handle);
  glfwSwapInterval(1);

  auto backend = std::make_unique<GlfwGlBackend>(handle);
  backend->start();
  return backend;
}

}  // namespace tarnwick

// The window on Win32 with a Direct3D 11 device and swap chain: one top-level window of the class
// "TarnwickWindowClass", the toolkit's Win32 platform and Direct3D 11 renderer backends, and the
// preview texture as an RGBA8 shader resource.
#include <backends/imgui_impl_dx11.h>
#include <backends/imgui_impl_win32.h>
#include <d3d11.h>
#include <dxgi1_2.h>
#include <imgui.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/frame_pacing.h"
#include "app/resize_request.h"
#include "app/resources.h"
#include "app/software_renderer.h"
#include "app/win32_messages.h"
#include "app/window_backend.h"

// The toolkit's header leaves its message handler out so as not to need <windows.h>.
extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND window, UINT message,
                                                             WPARAM wparam, LPARAM lparam);

namespace tarnwick {

namespace {

constexpr const wchar_t* kWindowClass = L"TarnwickWindowClass";

template <typename T>
void release(T*& object) {
  if (object != nullptr) {
    object->Release();
    object = nullptr;
  }
}

// What the window procedure shares with the frame loop; both run on the UI thread. One window
// per process, so one record.
struct WindowEvents {
  ResizeRequest resize;
  bool input_seen = false;
  bool close_asked = false;  // WM_CLOSE: the window stays until the frame loop lets it go
  QuickClicks clicks;
};
WindowEvents g_events;

// Whether the toolkit's Win32 backend is up: its handler needs its data, which is gone after
// ImGui_ImplWin32_Shutdown while the window still receives its last messages.
bool toolkit_handles_messages() {
  return ImGui::GetCurrentContext() != nullptr && ImGui::GetIO().BackendPlatformUserData != nullptr;
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (is_input_message(message)) g_events.input_seen = true;
  if (g_events.clicks.hold(window, message, wparam, lparam)) return 0;
  if (toolkit_handles_messages() &&
      ImGui_ImplWin32_WndProcHandler(window, message, wparam, lparam) != 0) {
    return 1;
  }
  switch (message_action(message, wparam)) {
    case MessageAction::kIgnore:
      return 0;
    case MessageAction::kRecordResize:
      note_resize(g_events.resize, LOWORD(lparam), HIWORD(lparam), false);
      return 0;
    case MessageAction::kQuit:
      PostQuitMessage(0);
      return 0;
    case MessageAction::kClose:
      g_events.close_asked = true;
      return 0;
    case MessageAction::kDefault:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

std::wstring widen(const char* text) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), length);
  wide.resize(static_cast<size_t>(length - 1));
  return wide;
}

// "0x887A0004 (The specified device interface or feature level is not supported on this
// system.)": the code with the system's text for it, when it has one.
std::string error_text(DWORD code, bool hresult) {
  char number[16];
  std::snprintf(number, sizeof number, hresult ? "0x%08lX" : "%lu",
                static_cast<unsigned long>(code));
  std::string text = number;
  char* message = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&message), 0, nullptr);
  if (length > 0 && message != nullptr) {
    std::string said(message, length);
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ')) {
      said.pop_back();
    }
    if (!said.empty()) text += " (" + said + ")";
  }
  if (message != nullptr) LocalFree(message);
  return text;
}

class Win32D3D11Backend final : public WindowBackend {
 public:
  Win32D3D11Backend(HINSTANCE instance, HWND window) : instance_(instance), window_(window) {}
  ~Win32D3D11Backend() override { shutdown(); }

  // Creates the device, the swap chain and the back buffer's view. False, with every partial
  // object released, when the device or the swap chain cannot be made.
  bool create_device(std::string& error) {
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferDesc.Width = 0;  // the window's client size
    desc.BufferDesc.Height = 0;
    desc.BufferDesc.RefreshRate.Numerator = 60;
    desc.BufferDesc.RefreshRate.Denominator = 1;
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.BufferDesc.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED;
    desc.BufferDesc.Scaling = DXGI_MODE_SCALING_UNSPECIFIED;
    desc.SampleDesc.Count = 1;
    desc.SampleDesc.Quality = 0;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;
    desc.OutputWindow = window_;
    desc.Windowed = TRUE;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    const D3D_FEATURE_LEVEL wanted = D3D_FEATURE_LEVEL_11_0;
    D3D_FEATURE_LEVEL obtained{};
    const HRESULT result = D3D11CreateDeviceAndSwapChain(
        nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &wanted, 1, D3D11_SDK_VERSION, &desc,
        &swap_chain_, &device_, &obtained, &device_context_);
    if (FAILED(result)) {
      release_device();
      error = "cannot create the Direct3D 11 device (feature level 11.0): error " +
              error_text(static_cast<DWORD>(result), true);
      return false;
    }
    create_render_target();
    return true;
  }

  void start(float dpi) {
    dpi_ = dpi;
    MONITORINFOEXW monitor{};
    monitor.cbSize = sizeof monitor;
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    if (GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor) != 0 &&
        EnumDisplaySettingsW(monitor.szDevice, ENUM_CURRENT_SETTINGS, &mode) != 0) {
      display_period_ = display_period_for(static_cast<int>(mode.dmDisplayFrequency));
    }
    software_ = adapter_is_software();
    ImGui_ImplWin32_Init(window_);
    ImGui_ImplDX11_Init(device_, device_context_);
    toolkit_started_ = true;
    last_present_ = std::chrono::steady_clock::now();
  }

  void leave_window() { window_ = nullptr; }

  float dpi() const override { return dpi_; }

  void poll_events() override {
    if (g_events.clicks.due()) {
      for (const MSG& held : g_events.clicks.take_held()) {
        window_proc(held.hwnd, held.message, held.wParam, held.lParam);
      }
    }
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0) {
      if (message.message == WM_QUIT) quit_ = true;  // drain the rest before leaving
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  void wait_events(std::chrono::nanoseconds timeout) override {
    MSG message;
    // Button messages due to be handed over count as queued.
    if (!g_events.clicks.due() && PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE) == 0) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
      MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(std::max<long long>(ms, 0)),
                                  QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    poll_events();
  }

  bool take_input() override {
    const bool seen = g_events.input_seen;
    g_events.input_seen = false;
    return seen;
  }

  bool close_requested() const override { return quit_ || g_events.close_asked; }

  void begin_frame() override {
    if (g_events.resize.pending) {
      g_events.resize.pending = false;
      release(main_rtv_);
      swap_chain_->ResizeBuffers(0, g_events.resize.width, g_events.resize.height,
                                 DXGI_FORMAT_UNKNOWN, 0);
      create_render_target();
    }
    ImGui_ImplDX11_NewFrame();
    ImGui_ImplWin32_NewFrame();
    g_events.clicks.frame_started();
  }

  void render_and_present(const float clear[4]) override {
    // Without a view (its creation failed) the frame is skipped; the next resize tries again.
    if (main_rtv_ != nullptr) {
      device_context_->OMSetRenderTargets(1, &main_rtv_, nullptr);
      device_context_->ClearRenderTargetView(main_rtv_, clear);
      ImGui_ImplDX11_RenderDrawData(ImGui::GetDrawData());
    }
    swap_chain_->Present(1, 0);
    // An occluded or minimised window's Present returns at once: wait out the display period,
    // or the loop would take a whole core from the benchmark.
    const auto now = std::chrono::steady_clock::now();
    const auto wait = pacing_wait(now - last_present_, display_period_);
    if (pacing_ && wait.count() > 0) std::this_thread::sleep_for(wait);
    last_present_ = std::chrono::steady_clock::now();
  }

  bool software_renderer() const override { return software_; }

  // Direct3D's software adapter draws on the calling thread and threads of the system's own,
  // which the program cannot name; the workers already run at normal priority and the UI
  // thread's frames are paced, so nothing is done here.
  void yield_renderer_threads() override {}

  void set_pacing(bool on) override { pacing_ = on; }

  void shutdown() override {
    if (toolkit_started_) {
      ImGui_ImplDX11_Shutdown();
      ImGui_ImplWin32_Shutdown();
      toolkit_started_ = false;
    }
    release_device();
    if (window_ != nullptr) {
      DestroyWindow(window_);
      window_ = nullptr;
      UnregisterClassW(kWindowClass, instance_);
    }
  }

  bool create_preview_texture(uint32_t width, uint32_t height) override {
    release(preview_srv_);
    release(preview_texture_);
    texture_ = 0;
    if (device_ == nullptr || width == 0 || height == 0) return false;
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.SampleDesc.Quality = 0;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    desc.CPUAccessFlags = 0;
    desc.MiscFlags = 0;
    // Transparent black to start with: the preview uploads only the rows that changed, and a
    // texture made without data has undefined contents.
    std::vector<uint8_t> zero(static_cast<size_t>(width) * height * 4, 0);
    D3D11_SUBRESOURCE_DATA initial{};
    initial.pSysMem = zero.data();
    initial.SysMemPitch = width * 4;
    if (FAILED(device_->CreateTexture2D(&desc, &initial, &preview_texture_))) {
      preview_texture_ = nullptr;
      return false;
    }
    if (FAILED(device_->CreateShaderResourceView(preview_texture_, nullptr, &preview_srv_))) {
      preview_srv_ = nullptr;
      release(preview_texture_);
      return false;
    }
    texture_ = static_cast<ImTextureID>(preview_srv_);
    width_ = width;
    height_ = height;
    preview_outdated = true;
    return true;
  }

  void upload_preview(const PixelBuffer& pixels, uint32_t first_row, uint32_t row_count) override {
    if (preview_texture_ == nullptr || pixels.width() <= 0 || pixels.height() <= 0) return;
    const uint32_t width = static_cast<uint32_t>(pixels.width());
    const uint32_t height = static_cast<uint32_t>(pixels.height());
    if (width != width_ || height != height_ || first_row >= height) return;
    const uint32_t rows = std::min(row_count, height - first_row);
    if (rows == 0) return;
    staging_.resize(static_cast<size_t>(width) * rows);
    for (uint32_t row = 0; row < rows; ++row) {
      for (uint32_t x = 0; x < width; ++x) {
        staging_[static_cast<size_t>(row) * width + x] =
            pixels.load_word(static_cast<int32_t>(x), static_cast<int32_t>(first_row + row));
      }
    }
    const D3D11_BOX box{0, first_row, 0, width, first_row + rows, 1};
    device_context_->UpdateSubresource(preview_texture_, 0, &box, staging_.data(), width * 4, 0);
  }

  void release_preview() override {
    release(preview_srv_);
    release(preview_texture_);
    texture_ = 0;
    staging_ = {};
  }

 private:
  void create_render_target() {
    ID3D11Texture2D* back_buffer = nullptr;
    if (SUCCEEDED(swap_chain_->GetBuffer(0, IID_PPV_ARGS(&back_buffer)))) {
      if (FAILED(device_->CreateRenderTargetView(back_buffer, nullptr, &main_rtv_))) {
        main_rtv_ = nullptr;
      }
      back_buffer->Release();
    }
  }

  void release_device() {
    release(main_rtv_);
    release(preview_srv_);
    release(preview_texture_);
    texture_ = 0;
    release(swap_chain_);
    release(device_context_);
    release(device_);
  }

  // Direct3D's software adapter (WARP, the "Microsoft Basic Render Driver"), any adapter that
  // calls itself software, or one named after a software rasteriser (Wine's adapter over Mesa's
  // llvmpipe carries the OpenGL renderer's name).
  bool adapter_is_software() const {
    bool software = false;
    IDXGIDevice* dxgi_device = nullptr;
    if (FAILED(device_->QueryInterface(IID_PPV_ARGS(&dxgi_device)))) return false;
    IDXGIAdapter* adapter = nullptr;
    if (SUCCEEDED(dxgi_device->GetAdapter(&adapter))) {
      IDXGIAdapter1* adapter1 = nullptr;
      if (SUCCEEDED(adapter->QueryInterface(IID_PPV_ARGS(&adapter1)))) {
        DXGI_ADAPTER_DESC1 desc{};
        if (SUCCEEDED(adapter1->GetDesc1(&desc))) {
          char name[256] = {};
          WideCharToMultiByte(CP_UTF8, 0, desc.Description, -1, name, sizeof name, nullptr,
                              nullptr);
          software = is_software_adapter(desc.Flags, desc.VendorId, desc.DeviceId) ||
                     is_software_renderer(name);
        }
        adapter1->Release();
      }
      adapter->Release();
    }
    dxgi_device->Release();
    return software;
  }

  HINSTANCE instance_;
  HWND window_;
  ID3D11Device* device_ = nullptr;
  ID3D11DeviceContext* device_context_ = nullptr;
  IDXGISwapChain* swap_chain_ = nullptr;
  ID3D11RenderTargetView* main_rtv_ = nullptr;
  ID3D11Texture2D* preview_texture_ = nullptr;
  ID3D11ShaderResourceView* preview_srv_ = nullptr;
  std::vector<uint32_t> staging_;
  float dpi_ = 96.0f;
  bool software_ = false;
  bool quit_ = false;
  bool pacing_ = true;
  bool toolkit_started_ = false;
  std::chrono::nanoseconds display_period_ = display_period_for(0);
  std::chrono::steady_clock::time_point last_present_;
};

}  // namespace

std::unique_ptr<WindowBackend> WindowBackend::create(int width, int height, const char* title,
                                                     std::string& error) {
  // The manifest declares the same awareness; this repeats it for a copy run without it.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = window_proc;
  window_class.cbClsExtra = 0;
  window_class.cbWndExtra = 0;
  window_class.hInstance = instance;
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(TARNWICK_ICON_LARGE));
  window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszMenuName = nullptr;
  window_class.lpszClassName = kWindowClass;
  // The small icon at the size the system draws it, from the sizes the resource holds.
  window_class.hIconSm = static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(TARNWICK_ICON_SMALL), IMAGE_ICON,
                 GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  RegisterClassExW(&window_class);

  // Centred on the primary screen, in physical pixels; on a smaller screen the origin is
  // negative and the window overhangs both sides.
  const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  const HWND window = CreateWindowExW(0, kWindowClass, widen(title).c_str(), WS_OVERLAPPEDWINDOW, x,
                                      y, width, height, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) {
    error = "cannot create the window: error " + error_text(GetLastError(), false);
    return nullptr;
  }

  auto backend = std::make_unique<Win32D3D11Backend>(instance, window);
  if (!backend->create_device(error)) {
    backend->leave_window();  // to the system, which takes it with the process
    return nullptr;
  }
  ShowWindow(window, SW_SHOWDEFAULT);  // the show command the program was started with
  UpdateWindow(window);
  const UINT dpi = GetDpiForWindow(window);
  backend->start(dpi != 0 ? static_cast<float>(dpi) : 96.0f);
  return backend;
}

}  // namespace tarnwick

// Prints what Windows knows of the running window program's window, for the end-to-end tests
// under Wine (which see only its client area through X): window-facts.exe, run in the program's
// Wine prefix and display. One "name value..." line each; exit 1 when there is no such window.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/icon.h"

namespace {

// Whether icon resource `id` of `module`, loaded at `size` pixels, shows the program's picture:
// every pixel within 2 of draw_icon's, over the picture's opaque pixels.
bool icon_matches(HMODULE module, int id, int size) {
  // LoadImageW scales the nearest stored picture when the exact size is absent. Without LR_SHARED
  // the handle belongs to this function, which destroys it at the end.
  const HICON icon = static_cast<HICON>(
      LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
  if (icon == nullptr) return false;
  ICONINFO info{};
  bool same = false;
  // GetIconInfo makes new colour and mask bitmaps that the caller has to delete, apart from the
  // icon itself.
  if (GetIconInfo(icon, &info) != 0) {
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = size;
    format.bmiHeader.biHeight = -size;  // top row first
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    // At 32 bits a pixel the rows need no padding, so a 16-pixel icon takes exactly 16 * 16 * 4 =
    // 1024 bytes, the same layout as draw_icon's.
    std::vector<uint8_t> bgra(static_cast<size_t>(size) * size * 4);
    const HDC dc = GetDC(nullptr);
    // The result is the number of rows copied; fewer than asked for leaves `same` false, so a
    // failed read never counts as a match.
    if (GetDIBits(dc, info.hbmColor, 0, size, bgra.data(), &format, DIB_RGB_COLORS) == size) {
      const std::vector<uint8_t> want = tarnwick::draw_icon(size);
      same = true;
      for (size_t i = 0; i < want.size(); i += 4) {
        if (want[i + 3] != 255) continue;
        // Windows stores blue first and draw_icon red first, so bytes 0 and 2 are compared
        // crosswise: a teal of 0, 212, 170 is expected here as 170, 212, 0. The bytes are promoted
        // to int before the subtraction, so a negative difference does not wrap.
        if (std::abs(bgra[i] - want[i + 2]) > 2 || std::abs(bgra[i + 1] - want[i + 1]) > 2 ||
            std::abs(bgra[i + 2] - want[i]) > 2) {
          same = false;
        }
      }
    }
    ReleaseDC(nullptr, dc);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
  }
  DestroyIcon(icon);
  return same;
}

// The program file's icon resources and its manifest.
void print_resources(const char* program) {
  // Mapped as data only: the resources can be read, but none of the program's code runs.
  const HMODULE module =
      LoadLibraryExA(program, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) {
    std::printf("resources none\n");
    return;
  }
  for (int id : {107, 108}) {
    // The two flags are for 16 and 32 pixels, so "1 0" means that only the small size matched.
    std::printf("icon_resource_%d %d %d\n", id, icon_matches(module, id, 16) ? 1 : 0,
                icon_matches(module, id, 32) ? 1 : 0);
  }
  const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  std::string manifest;
  if (found != nullptr) {
    const HGLOBAL data = LoadResource(module, found);
    const char* text = static_cast<const char*>(LockResource(data));
    // The resource has no terminating null to rely on, so its length comes from SizeofResource.
    // The text is copied because the pointer is into the module, which is freed below.
    if (text != nullptr) manifest.assign(text, SizeofResource(module, found));
  }
  // Plain substring search, not XML parsing: spacing or quoting that differs from these pieces
  // gives 0. A missing manifest leaves the string empty, so each line is still printed, with 0.
  for (const char* part :
       {"level=\"asInvoker\"", ">true/pm</dpiAware>", ">PerMonitorV2</dpiAwareness>",
        ">UTF-8</activeCodePage>", ">true</longPathAware>"}) {
    std::printf("manifest %s %d\n", part, manifest.find(part) != std::string::npos ? 1 : 0);
  }
  FreeLibrary(module);
}

}  // namespace

int main(int argc, char** argv) {
  const HWND window = FindWindowW(L"TarnwickWindowClass", nullptr);
  if (window == nullptr) {
    std::printf("no window of the class TarnwickWindowClass\n");
    return 1;
  }
  RECT outer{};
  RECT client{};
  // The outer rectangle is in screen coordinates and includes the frame, so its size needs a
  // subtraction. The client rectangle starts at 0, 0, so its right and bottom already are width
  // and height.
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  wchar_t title[256] = {};
  GetWindowTextW(window, title, 256);
  char title_utf8[512] = {};
  WideCharToMultiByte(CP_UTF8, 0, title, -1, title_utf8, sizeof title_utf8, nullptr, nullptr);
  std::printf("title %s\n", title_utf8);
  std::printf("window %ld %ld %ld %ld\n", outer.left, outer.top, outer.right - outer.left,
              outer.bottom - outer.top);
  std::printf("client %ld %ld\n", client.right, client.bottom);
  std::printf("screen %d %d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  // The masked bits are left out because Windows sets clipping on top-level windows by itself and
  // visibility has its own line below. The same goes for the window edge in the extended style.
  std::printf("style %#lx\n", static_cast<unsigned long>(GetWindowLongW(window, GWL_STYLE) &
                                                         ~(WS_VISIBLE | WS_CLIPSIBLINGS)));
  std::printf("exstyle %#lx\n",
              static_cast<unsigned long>(GetWindowLongW(window, GWL_EXSTYLE) & ~WS_EX_WINDOWEDGE));
  std::printf("visible %d\n", IsWindowVisible(window) ? 1 : 0);
  std::printf("class_style %#lx\n",
              static_cast<unsigned long>(GetClassLongPtrW(window, GCL_STYLE)));
  // Loading a system cursor returns a shared handle, so comparing handles is enough and nothing
  // has to be destroyed.
  const bool arrow = reinterpret_cast<HCURSOR>(GetClassLongPtrW(window, GCLP_HCURSOR)) ==
                     LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  std::printf("arrow_cursor %d\n", arrow ? 1 : 0);
  std::printf("background %lld\n",
              static_cast<long long>(GetClassLongPtrW(window, GCLP_HBRBACKGROUND)));
  // The icons: each from the program's resources, as big as it is.
  for (const auto& [name, index] : {std::pair{"icon", GCLP_HICON}, {"small_icon", GCLP_HICONSM}}) {
    // This icon belongs to the window class and must not be destroyed here; only the bitmaps from
    // GetIconInfo are this program's to delete.
    const HICON icon = reinterpret_cast<HICON>(GetClassLongPtrW(window, index));
    ICONINFO info{};
    BITMAP bitmap{};
    if (icon != nullptr && GetIconInfo(icon, &info) != 0 &&
        GetObjectW(info.hbmColor, sizeof bitmap, &bitmap) != 0) {
      std::printf("%s %ld %ld\n", name, bitmap.bmWidth, bitmap.bmHeight);
    } else {
      std::printf("%s none\n", name);
    }
    // Both structures start zeroed in each round, so these checks also hold when there was no icon
    // or GetIconInfo failed.
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  }
  std::printf("dpi %u\n", GetDpiForWindow(window));
  // Awareness contexts are opaque handles, and different values can mean the same mode, so they go
  // through the comparison function and not ==.
  const DPI_AWARENESS_CONTEXT context = GetWindowDpiAwarenessContext(window);
  std::printf(
      "per_monitor_v2 %d\n",
      AreDpiAwarenessContextsEqual(context, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) ? 1 : 0);
  // The resource lines appear only when the program's path is given, and a file that cannot be
  // loaded prints "resources none" without changing the exit code.
  if (argc > 1) print_resources(argv[1]);
  return 0;
}

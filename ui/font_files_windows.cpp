// The faces on Windows: Segoe UI and Consolas from the system's fonts folder.
#include "ui/theme.h"

namespace tarnwick::ui {

FontFiles find_font_files() {
  return windows_font_files(std::filesystem::path(L"C:\\Windows\\Fonts"));
}

}  // namespace tarnwick::ui

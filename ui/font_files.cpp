#include <system_error>

#include "ui/theme.h"

namespace tarnwick::ui {

namespace {

// The file's path as the toolkit's loader takes it (UTF-8 on Windows too), if it is a regular
// file; empty otherwise.
std::string existing_file(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return {};
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

FontFiles windows_font_files(const std::filesystem::path& fonts_folder) {
  return FontFiles{existing_file(fonts_folder / "segoeui.ttf"),
                   existing_file(fonts_folder / "consola.ttf")};
}

}  // namespace tarnwick::ui

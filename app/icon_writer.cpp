// Writes the program's icon as PNG files <dir>/<size>/tarnwick.png for the desktop entry, and
// as the Windows icon files <dir>/tarnwick.ico (large) and <dir>/tarnwick-small.ico (small).
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/icon.h"
#include "app/icon_file.h"

// Stops at the first file that cannot be written, leaving those already written in place. Exit
// status 2 means wrong arguments, 1 a failed write.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tarnwick-icons DIR\n");
    return 2;
  }
  const std::filesystem::path root(argv[1]);
  for (int size : {16, 48, 256}) {
    const std::filesystem::path dir = root / std::to_string(size);
    // The PNG writer creates no directories. This call also creates the root, which the icon files
    // below need, so the PNG loop has to come first.
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "tarnwick.png").string();
    const auto pixels = tarnwick::draw_icon(size);
    // Rows are tightly packed, so the stride is four bytes a pixel; a result of 0 means failure.
    if (stbi_write_png(file.c_str(), size, size, 4, pixels.data(), size * 4) == 0) {
      std::fprintf(stderr, "tarnwick-icons: cannot write %s\n", file.c_str());
      return 1;
    }
  }
  const struct {
    const char* name;
    std::vector<int> sizes;
  } icons[] = {{"tarnwick.ico", {256, 48, 32, 24, 16}}, {"tarnwick-small.ico", {32, 24, 20, 16}}};
  for (const auto& icon : icons) {
    const std::vector<uint8_t> bytes = tarnwick::icon_file(icon.sizes);
    const std::filesystem::path file = root / icon.name;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Flushing first brings out errors still hidden by buffering; a failed open or write also
    // shows up here, because the stream keeps its error state.
    if (!out.flush()) {
      std::fprintf(stderr, "tarnwick-icons: cannot write %s\n", file.string().c_str());
      return 1;
    }
  }
  return 0;
}

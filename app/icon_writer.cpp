// Writes the program's icon as PNG files <dir>/<size>/tarnwick.png for the desktop entry.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/icon.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tarnwick-icons DIR\n");
    return 2;
  }
  for (int size : {16, 48, 256}) {
    const std::filesystem::path dir = std::filesystem::path(argv[1]) / std::to_string(size);
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "tarnwick.png").string();
    const auto pixels = tarnwick::draw_icon(size);
    if (stbi_write_png(file.c_str(), size, size, 4, pixels.data(), size * 4) == 0) {
      std::fprintf(stderr, "tarnwick-icons: cannot write %s\n", file.c_str());
      return 1;
    }
  }
  return 0;
}

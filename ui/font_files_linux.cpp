// The faces on Linux: Debian's DejaVu files, else whatever file fontconfig has for the family.
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <string>

#include "ui/theme.h"

namespace tarnwick::ui {

namespace {

bool readable(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

// The file fontconfig picks for `family`, if it is that family and not a substitute.
std::string fontconfig_file(const char* family) {
  std::string path;
  if (FcInit() == FcFalse) return path;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
  if (pattern == nullptr) return path;
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
    FcChar8* file = nullptr;
    FcChar8* found_family = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
        FcPatternGetString(match, FC_FAMILY, 0, &found_family) == FcResultMatch &&
        std::string(reinterpret_cast<const char*>(found_family)) == family) {
      path = reinterpret_cast<const char*>(file);
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return path;
}

std::string find_face(const char* fixed_path, const char* family) {
  if (readable(fixed_path)) return fixed_path;
  return fontconfig_file(family);
}

}  // namespace

FontFiles find_font_files() {
  return FontFiles{
      find_face("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVu Sans"),
      find_face("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", "DejaVu Sans Mono")};
}

}  // namespace tarnwick::ui

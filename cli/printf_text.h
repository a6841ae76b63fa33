// printf-style formatting into a std::string, whole whatever its length.
#pragma once

#include <cstdio>
#include <string>

namespace tarnwick::cli {

template <typename... Values>
std::string printf_text(const char* format, Values... values) {
  const int length = std::snprintf(nullptr, 0, format, values...);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, values...);
  text.resize(static_cast<size_t>(length));
  return text;
}

}  // namespace tarnwick::cli

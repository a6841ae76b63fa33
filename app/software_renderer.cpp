/*
 * Decides by searching the renderer's name, case-sensitively, for each known software rasteriser
 * as a whole word; one match is enough.
 */
#include "app/software_renderer.h"

#include <cctype>

namespace tarnwick {

namespace {

// The cast matters: isalnum is undefined for negative values other than EOF, which a plain char
// can hold.
bool is_word_character(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// Whether `word` occurs in `text` with no letter or digit directly before or after it.
bool contains_word(std::string_view text, std::string_view word) {
  // Searching on from the next character lets a whole word count even after an occurrence inside a
  // longer one.
  for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const bool starts = at == 0 || !is_word_character(text[at - 1]);
    const size_t end = at + word.size();
    const bool ends = end == text.size() || !is_word_character(text[end]);
    if (starts && ends) return true;
  }
  return false;
}

}  // namespace

bool is_software_renderer(std::string_view renderer) {
  constexpr std::string_view kSoftwareRenderers[] = {
      "llvmpipe", "softpipe", "SWR", "Software Rasterizer", "Microsoft Basic Render Driver"};
  for (std::string_view name : kSoftwareRenderers) {
    if (contains_word(renderer, name)) return true;
  }
  return false;
}

}  // namespace tarnwick

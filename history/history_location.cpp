/*
 * Picks the history file's path: locate_history() gathers the facts from the file system and the
 * environment, and choose_history_location() decides from those values alone.
 */
#include "history/history_location.h"

#include <utility>

#include "history/history_file.h"

namespace tarnwick {

std::string history_path_for_executable(std::string_view executable_path) {
  const std::size_t slash = executable_path.rfind('/');
  // An executable directly under the root, "/tool", leaves this empty, which still gives
  // "/history.json".
  const std::string directory =
      slash == std::string_view::npos ? "." : std::string(executable_path.substr(0, slash));
  return directory + "/history.json";
}

HistoryLocation choose_history_location(std::string beside_program, bool history_beside_program,
                                        bool program_folder_writable, std::string user_path) {
  // An existing history wins even where the folder is read-only; otherwise its entries would seem
  // to vanish.
  if (history_beside_program || program_folder_writable || user_path.empty()) {
    return {std::move(beside_program), false};
  }
  return {std::move(user_path), true};
}

std::string xdg_history_path(const char* xdg_data_home, const char* home) {
  // Relative values are to be ignored, so a stray setting never scatters files around.
  if (xdg_data_home && xdg_data_home[0] == '/') {
    return std::string(xdg_data_home) + "/tarnwick/history.json";
  }
  // An empty XDG_DATA_HOME also ends up here, since its first character is the terminator.
  if (home && home[0] == '/') return std::string(home) + "/.local/share/tarnwick/history.json";
  return {};
}

HistoryLocation locate_history() {
  std::string beside = history_path_for_executable(current_executable_path());
  const std::size_t slash = beside.rfind('/');
  // `beside` has a '/' in every case, so `slash` is a valid index; at 0 the substring would be
  // empty.
  const std::string folder = slash == 0 ? "/" : beside.substr(0, slash);
  const bool exists = entry_exists(beside);
  const bool writable = directory_is_writable(folder);
  return choose_history_location(std::move(beside), exists, writable, user_history_path());
}

}  // namespace tarnwick

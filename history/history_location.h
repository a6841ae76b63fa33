// Where "history.json" lives: beside the program, or in the user's own data folder when the
// program's folder is not the user's to write (an installed program).
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

struct HistoryLocation {
  std::string path;       // the history file
  bool per_user = false;  // in the user's data folder, created by the first save
};

// "history.json" in the directory of `executable_path` (the text before its last '/'), or
// "./history.json" when the path has no '/'.
std::string history_path_for_executable(std::string_view executable_path);

// The history stays at `beside_program` when a history is there already or the program's folder
// is writable, and when the user has no data folder; otherwise it is `user_path`.
HistoryLocation choose_history_location(std::string beside_program, bool history_beside_program,
                                        bool program_folder_writable, std::string user_path);

// The history in the XDG data folder: "$XDG_DATA_HOME/tarnwick/history.json", or
// "$HOME/.local/share/tarnwick/history.json" when XDG_DATA_HOME is unset, empty or relative.
// Empty text when neither gives an absolute folder. Either argument may be null.
std::string xdg_history_path(const char* xdg_data_home, const char* home);

// The location for the running program, by the rule of choose_history_location. The window and
// every command of tarnwick-cli use it, so they share one file.
HistoryLocation locate_history();

}  // namespace tarnwick

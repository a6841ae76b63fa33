// What the leaderboard tab shows: its status line and which rows belong to this machine.
#pragma once

#include <imgui.h>

#include <string>
#include <vector>

#include "net/leaderboard_client.h"
#include "ui/theme.h"

namespace tarnwick::ui {

inline const ImVec4 kStatusErrorRed = kErrorRed;             // a submission that ended in error
inline const ImVec4 kFetchErrorRed{0.6f, 0.2f, 0.2f, 1.0f};  // the last failed fetch

// The line above the boards.
struct StatusLine {
  enum class Kind {
    none,           // nothing to say: only the Refresh button
    loading,        // requests in flight: "Loading..."
    submit_status,  // the latest submission's status
    fetch_error,    // the latest failed fetch
  };
  Kind kind = Kind::none;
  std::string text;
  ImVec4 colour;
};

// Chooses the status line from the client's state: requests in flight, then the submission
// status (red when it ended in an error: refused or failed), then the fetch error.
StatusLine status_line(const LeaderboardStatus& status);

// Where the status line's parts go, in pixels from the panel window's left edge, for the width
// available at the start of the line: the Refresh button 55 pixels (unscaled) short of the right
// edge, and the status text wrapped one item spacing before it, so the two never overlap.
struct StatusLineLayout {
  float refresh_x = 0;
  float wrap_x = 0;
};
inline StatusLineLayout status_line_layout(float available_width, float item_spacing) {
  const float refresh_x = available_width - 55;
  return {refresh_x, refresh_x - item_spacing};
}

// Draws one board as a table filling the rest of the height, this machine's rows highlighted,
// or "No data yet" when it has no rows. `table_id` is the table's hidden identifier.
void draw_leaderboard_table(const std::vector<LeaderboardEntry>& rows, const std::string& own_cpu,
                            const char* table_id);

// One tab of the boards' tab bar: `label`, and when it is the open tab the board of `type` as a
// table named `table_id`.
void draw_leaderboard_tab(const LeaderboardClient& client, const char* label, RunType type,
                          const std::string& own_cpu, const char* table_id);

}  // namespace tarnwick::ui

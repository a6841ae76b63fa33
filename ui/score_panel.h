// What the "SCORE" panel shows: the two large figures and the "Best:" lines under them.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

class ResultHistory;
struct RunQuality;

namespace ui {

// One large figure: the score, or "---" in the empty grey when there is none (0 or less).
struct ScoreFigure {
  std::string text;
  ImVec4 colour;
};

// `colour` is the figure's colour when a score exists.
ScoreFigure score_figure(int32_t score, const ImVec4& colour);

// The lines under "Best:", single-core first: "  SC: %d" and "  MC: %d" for the best stored
// score of each type above 0. Empty when neither type has one, and then no "Best:" block shows.
std::vector<std::string> best_lines(const ResultHistory& history);

// The dim line under the figures for a disturbed run: "SC disturbed: other load 23 %" with the
// first reason's short form; for a clean run with a note, "SC clean; sleep not held off"; and a
// tooltip with every reason and note, one per line. Nothing for a clean run without notes or
// when no run of this type finished in this session.
struct QualityNote {
  std::string line;
  std::string tooltip;
};

std::optional<QualityNote> quality_note(const char* label,
                                        const std::optional<RunQuality>& quality);

}  // namespace ui
}  // namespace tarnwick

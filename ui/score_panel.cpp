// The "SCORE" panel: the shown single- and multi-core figures in the score face, then the best
// stored score of each type, recomputed from the history every frame.
#include "ui/score_panel.h"

#include <cstdio>
#include <string>

#include "bench/run_quality.h"
#include "common/run_type.h"
#include "ui/app_state.h"
#include "ui/panels.h"
#include "ui/run_driver.h"
#include "ui/theme.h"

namespace tarnwick {

namespace ui {

// Both figures go through here, so a missing score looks the same in each row: 0 gives "---" in
// grey and the passed colour is dropped, while 1 gives "1" in that colour.
ScoreFigure score_figure(int32_t score, const ImVec4& colour) {
  if (score <= 0) return ScoreFigure{"---", kEmptyGrey};
  return ScoreFigure{std::to_string(score), colour};
}

// The 32-byte buffer has room to spare: six characters of prefix, at most ten digits for a
// positive 32-bit score and the terminator make 17. The second line can reuse it because
// emplace_back copies the text into a string.
std::vector<std::string> best_lines(const ResultHistory& history) {
  const int32_t best_single = history.best_score(kSingleRun);
  const int32_t best_multi = history.best_score(kMultiRun);
  std::vector<std::string> lines;
  char line[32];
  if (best_single > 0) {
    std::snprintf(line, sizeof line, "  SC: %d", best_single);
    lines.emplace_back(line);
  }
  if (best_multi > 0) {
    std::snprintf(line, sizeof line, "  MC: %d", best_multi);
    lines.emplace_back(line);
  }
  return lines;
}

// The one-line text holds a single short form, and a reason that disturbed the run takes
// precedence over a note. The full texts are left to the tooltip.
std::optional<QualityNote> quality_note(const char* label,
                                        const std::optional<RunQuality>& quality) {
  if (!quality) return std::nullopt;
  QualityNote note;
  if (!quality->clean && !quality->reasons.empty()) {
    note.line = std::string(label) + " disturbed: " + quality->reasons.front().short_text;
  } else if (!quality->notes.empty()) {
    note.line = std::string(label) + " clean; " + quality->notes.front().short_text;
  } else {
    return std::nullopt;
  }
  // Reasons go in before notes, so for a disturbed run the tooltip opens with the long form of the
  // reason named in the line.
  for (const auto* list : {&quality->reasons, &quality->notes}) {
    for (const QualityReason& reason : *list) {
      // The break goes in front of an entry and only once there is text, so two reasons and one
      // note give three lines with no empty one at the end.
      if (!note.tooltip.empty()) note.tooltip += "\n";
      note.tooltip += reason.text;
    }
  }
  return note;
}

}  // namespace ui

namespace {

void draw_figure(const char* label, const ui::ScoreFigure& figure) {
  ImGui::TextColored(ui::kLabelGrey, "%s", label);
  ImGui::SameLine(0, -1);
  ImGui::TextColored(figure.colour, "%s", figure.text.c_str());
}

}  // namespace

void draw_score(AppState& app, ImFont* font) {
  ImGui::Spacing();
  ImGui::Spacing();
  ui::draw_panel_title("SCORE", ui::kAccent);
  ImGui::Spacing();

  // The push and the pop test the same pointer, which keeps the font stack balanced; with a null
  // font the figures use the current one.
  if (font != nullptr) ImGui::PushFont(font);
  draw_figure("SC:", ui::score_figure(app.single_score, ui::kAccent));
  draw_figure("MC:", ui::score_figure(app.multi_score, ui::kOrange));
  if (font != nullptr) ImGui::PopFont();

  // The last run's wrong image, and a save that waits for the history file.
  const std::optional<HistorySaver::Clock::time_point> waiting = app.history_saver.waiting_since();
  for (const ui::RunNote& note : ui::run_notes(
           app.image_mismatch, waiting ? std::optional(app.frame_time - *waiting) : std::nullopt,
           app.closing_since.has_value())) {
    ImGui::PushStyleColor(ImGuiCol_Text, note.error ? ui::kErrorRed : ui::kLabelGrey);
    ImGui::TextWrapped("%s", note.text.c_str());
    ImGui::PopStyleColor();
  }

  for (const auto& note :
       {ui::quality_note("SC", app.single_quality), ui::quality_note("MC", app.multi_quality)}) {
    if (!note) continue;
    ImGui::TextColored(ui::kDimGrey, "%s", note->line.c_str());
    // The hover test refers to the item drawn last, so it must directly follow the line it
    // explains.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", note->tooltip.c_str());
  }

  const std::vector<std::string> best = ui::best_lines(app.history);
  // Leaving before the heading is drawn keeps "Best:" from standing alone.
  if (best.empty()) return;
  ImGui::Spacing();
  ImGui::TextColored(ui::kDimGrey, "Best:");
  for (const std::string& line : best) ImGui::TextUnformatted(line.c_str());
}

}  // namespace tarnwick

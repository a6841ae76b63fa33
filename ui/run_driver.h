// The one way through a run in the window. Once per drawn frame, before anything is drawn, the
// driver performs the clicks the panels reported in the last frame (a history row deleted, the
// boards refreshed), applies a finished save of the history, finishes a run that has ended
// (judges it, checks its image, shows its score and hands it to the recorder, which stores and
// submits it), drives "Run Both", watches the idle load, brings the preview texture up to date
// and takes the CPU graph's sample. The panels then only read the state and report clicks.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bench/finished_rows.h"
#include "common/run_type.h"
#include "render/pixel_buffer.h"

namespace tarnwick {

struct AppState;
struct RunQuality;
class PreviewGraphics;

namespace ui {

// The shown score that receives a result.
enum class ScoreTarget { none, single, multi };

// One frame's result handling, decided from the flags read at the start of the step.
struct ControlsStep {
  ScoreTarget target = ScoreTarget::none;  // where the waiting result goes; none: not taken
  bool start_multi = false;                // start the multi-core run of "Run Both"
  bool run_both_pending = false;           // the "Run Both" flags after this frame's step
  bool run_both_multi_started = false;
};

// A result is taken only when the engine was seen idle. Inside "Run Both" the first result goes
// to the single-core score and starts the multi-core run, the second goes to the multi-core
// score whatever its type; outside it a result goes by its type.
ControlsStep decide_controls(bool was_running, bool result_ready, RunType result_type,
                             bool run_both_pending, bool run_both_multi_started);

// How long a save may wait for the history file before the window says so, and before it says
// so in red. Closing the window waits as long again for a save still in progress.
inline constexpr std::chrono::seconds kSaveNoticeDelay{1};
inline constexpr std::chrono::seconds kSaveOverdue{10};
inline constexpr std::chrono::seconds kCloseSaveWait{10};

// A line the score panel shows about the last run: its text and whether it is an error (red).
struct RunNote {
  std::string text;
  bool error = false;
};

// The lines about the last run and its save: a wrong image; a save that has waited for the
// history file (`save_waiting`, none when no save waits) longer than kSaveNoticeDelay, in red
// once kSaveOverdue has passed; and the wait before the window closes (`closing`).
std::vector<RunNote> run_notes(bool image_mismatch,
                               std::optional<std::chrono::steady_clock::duration> save_waiting,
                               bool closing);

// What the preview does with the image this frame: every frame of a run, and once more when the
// run has ended (`texture_outdated`: uploaded during a run or newly created), so that the image
// left on screen holds the tiles finished after the last upload of the run.
enum class PreviewUpload {
  none,                // no graphics, no texture yet, no pixels, or an idle up-to-date texture
  upload,              // copy the newly finished rows into the texture
  recreate_and_upload  // the texture's size differs from the image: recreate it first
};
PreviewUpload decide_upload(bool have_graphics, bool running, bool texture_outdated,
                            bool have_texture, uint32_t texture_width, uint32_t texture_height,
                            size_t pixel_bytes, int32_t image_width, int32_t image_height);

// Brings the preview texture up to date with an image of `pixels` whose finished tiles are
// counted in `finished`: recreates a texture of another size, then copies the rows finished
// since `taken` last saw them. `running` is the run's flag, read before the copy.
void update_preview(PreviewGraphics* gfx, FinishedRowsReader& taken, bool running,
                    const PixelBuffer& pixels, const FinishedRows& finished);

}  // namespace ui

// The driver's step of one frame, before the frame is drawn.
void step_run_driver(AppState& app);

// Once the window is asked to close, each time before it would close: whether it may. A save of
// the history still in progress is waited for up to kCloseSaveWait (submissions waiting for it
// go at once); then it is given up and the runs it would have stored are written beside the
// history ("history.json.unsaved-<date>"), so that nothing is lost.
bool ready_to_close(AppState& app);

// The clicks the "BENCHMARK" panel reports. Run buttons start nothing while the engine runs.
void click_single_core(AppState& app);
void click_multi_core(AppState& app);
void click_run_both(AppState& app);
void click_cancel(AppState& app);

}  // namespace tarnwick

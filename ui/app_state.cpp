/*
 * Both constructors move the profile in first, since the leaderboard client is then built from the
 * stored profile's leaderboard settings.
 */
#include "ui/app_state.h"

#include <utility>

namespace tarnwick {

AppState::AppState(RunProfile run_profile)
    : profile(std::move(run_profile)), leaderboard(profile.leaderboard) {}

AppState::AppState(std::string history_path, RunProfile run_profile)
    : profile(std::move(run_profile)),
      history(std::move(history_path)),
      leaderboard(profile.leaderboard) {}

}  // namespace tarnwick

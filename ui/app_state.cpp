#include "ui/app_state.h"

#include <utility>

namespace tarnwick {

AppState::AppState(Endpoint leaderboard_server) : leaderboard(std::move(leaderboard_server)) {}

AppState::AppState(std::string history_path, Endpoint leaderboard_server)
    : history(std::move(history_path)), leaderboard(std::move(leaderboard_server)) {}

}  // namespace tarnwick

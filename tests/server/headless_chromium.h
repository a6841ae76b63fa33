// Debian's Chromium without a window, driven over its DevTools protocol on a pipe (no network
// port of its own), with a new empty profile that is removed afterwards.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/server/loopback_server.h"

namespace tarnwick::test_support {

class HeadlessChromium {
 public:
  // Starts the browser with a page of `width` × `height` CSS pixels. Throws std::runtime_error
  // when it cannot be started or does not answer.
  explicit HeadlessChromium(int width = 1000, int height = 900);
  ~HeadlessChromium();
  HeadlessChromium(const HeadlessChromium&) = delete;
  HeadlessChromium& operator=(const HeadlessChromium&) = delete;

  // Pages loaded from now on run their scripts, or not.
  void set_javascript(bool enabled);
  // Loads `url` and waits for its load event.
  void navigate(const std::string& url);
  // The value of a JavaScript expression in the page (promises are awaited). Works also while
  // the page's own scripts are disabled.
  nlohmann::json evaluate(const std::string& expression);
  // Waits until `expression` is true; false after `timeout`.
  bool wait_until(const std::string& expression, std::chrono::milliseconds timeout);
  // Types `text` into the focused element, as a keyboard would.
  void type_text(const std::string& text);
  // Presses Enter in the focused element and waits for the page it leads to, if any.
  void press_enter_and_wait();
  // Clicks the middle of the element `selector` finds, with the mouse, and waits for the page
  // the click leads to, if any. (A click from a script can start the navigation before the
  // script's answer, which Chromium then reports as a failure.)
  void click_and_wait(const std::string& selector);
  // The page as PNG bytes.
  std::string screenshot_png();
  // The messages of alert(), confirm() and prompt() dialogs opened so far (each is dismissed).
  const std::vector<std::string>& dialogs() const { return dialogs_; }

 private:
  nlohmann::json command(const std::string& method, const nlohmann::json& params = {},
                         bool in_page = true,
                         std::chrono::steady_clock::duration timeout = std::chrono::seconds(30));
  nlohmann::json next_message(std::chrono::steady_clock::time_point deadline);
  void handle_event(const nlohmann::json& event);
  void wait_for_load(std::chrono::steady_clock::time_point deadline);

  TempFolder profile_;
  pid_t pid_ = -1;
  int to_browser_ = -1;
  int from_browser_ = -1;
  std::string buffer_;
  int next_id_ = 1;
  std::string session_;
  int loads_ = 0;  // load events seen
  std::vector<std::string> dialogs_;
};

}  // namespace tarnwick::test_support

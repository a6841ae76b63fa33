/*
 * Runs Chromium as a child process and exchanges DevTools JSON with it over two pipes. The
 * constructor forks the browser, opens a page and attaches to it; command() then puts the
 * resulting session id on page-level messages. Everything happens on the caller's thread: events
 * are noticed only while command() or wait_for_load() reads through next_message(), and
 * handle_event() then counts loads and dismisses dialogs. Methods that lead to a new page note the
 * load count before acting.
 */
#include "tests/server/headless_chromium.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>

namespace tarnwick::test_support {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kCommandTimeout = std::chrono::seconds(30);
constexpr auto kStartTimeout = std::chrono::seconds(60);

std::string base64_decode(const std::string& text) {
  std::string out;
  int value = 0;
  // Counts the bits collected beyond one full byte, so a byte is ready at 0 or more. In "TWFu", T
  // (19) gives -2 and W (22) gives 4, and (19 << 6 | 22) >> 4 is 77, 'M'. Padding is skipped and
  // leftover bits are dropped.
  int bits = -8;
  for (const char c : text) {
    int digit;
    if (c >= 'A' && c <= 'Z')
      digit = c - 'A';
    else if (c >= 'a' && c <= 'z')
      digit = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      digit = c - '0' + 52;
    else if (c == '+')
      digit = 62;
    else if (c == '/')
      digit = 63;
    else
      continue;
    value = (value << 6) | digit;
    bits += 6;
    if (bits >= 0) {
      out += static_cast<char>((value >> bits) & 0xFF);
      bits -= 8;
    }
  }
  return out;
}

}  // namespace

HeadlessChromium::HeadlessChromium(int width, int height) {
  int commands[2];
  int replies[2];
  if (pipe2(commands, O_CLOEXEC) != 0 || pipe2(replies, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const std::string log = profile_.file("chromium.log");
  const std::vector<std::string> args = {
      "chromium",
      "--headless",
      "--no-sandbox",  // the suite may run as root, where the sandbox refuses to start
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-extensions",
      "--user-data-dir=" + profile_.file("profile"),
      "--remote-debugging-pipe",
      "--window-size=" + std::to_string(width) + "," + std::to_string(height),
      "about:blank",
  };
  // The child makes itself leader of a new process group, so that kill(-pid_, ...) also reaches
  // the browser's helper processes.
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The browser reads commands on descriptor 3 and writes replies on 4.
    setpgid(0, 0);
    dup2(commands[0], 3);
    dup2(replies[1], 4);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // Returns only on failure. The message below then goes to the log, which the parent quotes in
    // its exception, and _exit() skips the exit handlers copied from the test process.
    execvp(argv[0], argv.data());
    const char message[] = "cannot start chromium: is it installed? (bash scripts/setup.sh)\n";
    (void)!write(2, message, sizeof message - 1);
    _exit(127);
  }
  // If the parent kept the write end of the replies open, read() would not report end of file
  // after the browser died.
  close(commands[0]);
  close(replies[1]);
  to_browser_ = commands[1];
  from_browser_ = replies[0];

  // A page of our own: whether the browser opens one at start differs between versions.
  std::string target;
  try {
    target =
        command("Target.createTarget", {{"url", "about:blank"}}, false, kStartTimeout)["targetId"];
  } catch (const std::runtime_error& e) {
    std::ifstream in(log);
    const std::string said(std::istreambuf_iterator<char>(in), {});
    // The destructor does not run for a constructor that throws, so the process and both pipe ends
    // are released here.
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    close(to_browser_);
    close(from_browser_);
    throw std::runtime_error(std::string(e.what()) + "; Chromium said: " + said.substr(0, 2000));
  }
  // With flatten, page messages share this pipe and are told apart by a top-level sessionId, which
  // command() adds from session_.
  session_ = command("Target.attachToTarget", {{"targetId", target}, {"flatten", true}},
                     false)["sessionId"];
  // Load events arrive only once this domain is enabled; without it loads_ would not move and
  // navigations would time out.
  command("Page.enable");
  command("Runtime.enable");
  // Every load asks the server: the page's own caching is tested with exact headers elsewhere.
  command("Network.enable");
  command("Network.setCacheDisabled", {{"cacheDisabled", true}});
}

HeadlessChromium::~HeadlessChromium() {
  if (pid_ > 0) {
    try {
      command("Browser.close", {}, false);
    } catch (const std::exception&) {
    }
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        kill(-pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Helper processes left in the browser's group.
    kill(-pid_, SIGKILL);
  }
  if (to_browser_ >= 0) close(to_browser_);
  if (from_browser_ >= 0) close(from_browser_);
}

// Sends one message and reads until the reply with its id arrives. Events met on the way are
// handled, other replies are dropped, and one deadline covers the whole wait however many events
// come.
nlohmann::json HeadlessChromium::command(const std::string& method, const nlohmann::json& params,
                                         bool in_page, Clock::duration timeout) {
  const int id = next_id_++;
  nlohmann::json message = {{"id", id}, {"method", method}};
  if (!params.is_null()) message["params"] = params;
  if (in_page) message["sessionId"] = session_;
  // A zero byte ends each message in both directions. dump() escapes control characters, so none
  // can occur inside the JSON.
  const std::string text = message.dump() + '\0';
  for (size_t sent = 0; sent < text.size();) {
    const ssize_t wrote = write(to_browser_, text.data() + sent, text.size() - sent);
    if (wrote <= 0) throw std::runtime_error("Chromium stopped reading commands");
    sent += static_cast<size_t>(wrote);
  }
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const nlohmann::json reply = next_message(deadline);
    if (reply.contains("id") && reply["id"] == id) {
      if (reply.contains("error")) {
        throw std::runtime_error(method + " failed: " + reply["error"].dump());
      }
      return reply.value("result", nlohmann::json::object());
    }
    if (reply.contains("method")) handle_event(reply);
  }
}

// One read can bring half a message or several, so the rest stays in buffer_ for the next call. A
// complete buffered message is returned even past the deadline.
nlohmann::json HeadlessChromium::next_message(Clock::time_point deadline) {
  for (;;) {
    if (const size_t end = buffer_.find('\0'); end != std::string::npos) {
      const std::string text = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return nlohmann::json::parse(text);
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) throw std::runtime_error("Chromium did not answer in time");
    pollfd readable{from_browser_, POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(left)) <= 0) continue;
    char chunk[65536];
    const ssize_t got = read(from_browser_, chunk, sizeof chunk);
    if (got <= 0) throw std::runtime_error("Chromium ended");
    buffer_.append(chunk, static_cast<size_t>(got));
  }
}

// Must not call command(): nested reading could swallow the reply an outer command() waits for.
// The dismissal takes its id from the same counter, so its reply matches no waiting command.
void HeadlessChromium::handle_event(const nlohmann::json& event) {
  const std::string method = event["method"];
  if (method == "Page.loadEventFired") ++loads_;
  if (method == "Page.javascriptDialogOpening") {
    dialogs_.push_back(event["params"].value("message", ""));
    // Answered without waiting: the page is blocked until the dialog goes.
    const nlohmann::json dismiss = {{"id", next_id_++},
                                    {"method", "Page.handleJavaScriptDialog"},
                                    {"params", {{"accept", false}}},
                                    {"sessionId", session_}};
    const std::string text = dismiss.dump() + '\0';
    if (write(to_browser_, text.data(), text.size()) < 0) {
      throw std::runtime_error("Chromium stopped reading commands");
    }
  }
}

// Sees only loads handled after the call, so callers compare loads_ with their own earlier count
// first. Past the deadline next_message() throws.
void HeadlessChromium::wait_for_load(Clock::time_point deadline) {
  const int before = loads_;
  while (loads_ == before) {
    const nlohmann::json message = next_message(deadline);
    if (message.contains("method")) handle_event(message);
  }
}

void HeadlessChromium::set_javascript(bool enabled) {
  command("Emulation.setScriptExecutionDisabled", {{"value", !enabled}});
}

void HeadlessChromium::navigate(const std::string& url) {
  const int before = loads_;
  const nlohmann::json result = command("Page.navigate", {{"url", url}});
  // A failed load still comes as a successful reply to the command, so command() does not throw
  // for it.
  if (result.contains("errorText")) {
    throw std::runtime_error("cannot load " + url + ": " + result["errorText"].dump());
  }
  // The load event may already have been handled inside command(). With before at 3 and loads_ now
  // 4, wait_for_load() would start from 4 and wait for one load too many.
  if (loads_ == before) wait_for_load(Clock::now() + kCommandTimeout);
}

nlohmann::json HeadlessChromium::evaluate(const std::string& expression) {
  const nlohmann::json result =
      command("Runtime.evaluate",
              {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
  if (result.contains("exceptionDetails")) {
    throw std::runtime_error("script failed: " + result["exceptionDetails"].dump());
  }
  return result["result"].value("value", nlohmann::json());
}

bool HeadlessChromium::wait_until(const std::string& expression,
                                  std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Boolean() turns any truthy result, such as a found element, into true. The expression is
    // tried at least once, even with a zero timeout, and an exception from it ends the wait.
    if (evaluate("Boolean(" + expression + ")") == true) return true;
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void HeadlessChromium::type_text(const std::string& text) {
  // Inserts the text in one step without key events, so a page's keydown handlers do not see it.
  command("Input.insertText", {{"text", text}});
}

void HeadlessChromium::press_enter_and_wait() {
  const int before = loads_;
  const nlohmann::json key = {
      {"key", "Enter"}, {"code", "Enter"}, {"windowsVirtualKeyCode", 13}, {"text", "\r"}};
  nlohmann::json down = key;
  down["type"] = "keyDown";
  command("Input.dispatchKeyEvent", down);
  nlohmann::json up = key;
  up["type"] = "keyUp";
  up.erase("text");
  command("Input.dispatchKeyEvent", up);
  if (loads_ == before) wait_for_load(Clock::now() + kCommandTimeout);
}

void HeadlessChromium::click_and_wait(const std::string& selector) {
  // Dumped as JSON, the selector becomes a quoted JavaScript string. If nothing matches, the
  // script fails and evaluate() throws. The result is in viewport coordinates: a box at x 100, 40
  // wide, gives 120.
  const nlohmann::json middle =
      evaluate("(() => { const box = document.querySelector(" + nlohmann::json(selector).dump() +
               ").getBoundingClientRect(); return [box.x + box.width / 2, box.y + box.height / 2]; "
               "})()");
  const int before = loads_;
  for (const char* type : {"mousePressed", "mouseReleased"}) {
    command("Input.dispatchMouseEvent", {{"type", type},
                                         {"x", middle[0]},
                                         {"y", middle[1]},
                                         {"button", "left"},
                                         {"clickCount", 1}});
  }
  if (loads_ == before) wait_for_load(Clock::now() + kCommandTimeout);
}

std::string HeadlessChromium::screenshot_png() {
  const nlohmann::json shot =
      command("Page.captureScreenshot", {{"format", "png"}, {"captureBeyondViewport", true}});
  return base64_decode(shot["data"]);
}

}  // namespace tarnwick::test_support

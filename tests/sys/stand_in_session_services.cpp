// A stand-in for the login manager and the screen saver on a private bus, for the tests of a
// run's inhibitors: usage `stand_in_session_services ADDRESS grant|refuse`. It owns
// org.freedesktop.login1 and org.freedesktop.ScreenSaver on the bus at ADDRESS and writes one
// line to stdout for each thing that happens to it:
//   ready
//   inhibit WHAT WHO MODE interactive=0|1   (login1 Inhibit; refused with "refuse")
//   released WHAT                           (the inhibitor's descriptor closed by the caller)
//   screensaver inhibit COOKIE interactive=0|1
//   screensaver uninhibit COOKIE
// It runs until it is killed.
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool refuse = false;
uint32_t next_cookie = 41;
struct Held {
  int read_end;
  std::string what;
};
std::vector<Held> held;

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string interactive(sd_bus_message* m) {
  return sd_bus_message_get_allow_interactive_authorization(m) > 0 ? "interactive=1"
                                                                   : "interactive=0";
}

int inhibit(sd_bus_message* m, void*, sd_bus_error* error) {
  const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
  if (sd_bus_message_read(m, "ssss", &what, &who, &why, &mode) < 0) return -EINVAL;
  say(std::string("inhibit ") + what + " " + who + " " + mode + " " + interactive(m));
  if (refuse) {
    return sd_bus_error_set(error, "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired",
                            "Interactive authentication required.");
  }
  int ends[2];
  if (pipe(ends) != 0) return -errno;
  held.push_back({ends[0], what});
  const int result = sd_bus_reply_method_return(m, "h", ends[1]);
  close(ends[1]);  // the reply carries its own copy
  return result;
}

int screen_saver_inhibit(sd_bus_message* m, void*, sd_bus_error*) {
  const char *who = nullptr, *why = nullptr;
  if (sd_bus_message_read(m, "ss", &who, &why) < 0) return -EINVAL;
  const uint32_t cookie = next_cookie++;
  say("screensaver inhibit " + std::to_string(cookie) + " " + interactive(m));
  return sd_bus_reply_method_return(m, "u", cookie);
}

int screen_saver_uninhibit(sd_bus_message* m, void*, sd_bus_error*) {
  uint32_t cookie = 0;
  if (sd_bus_message_read(m, "u", &cookie) < 0) return -EINVAL;
  say("screensaver uninhibit " + std::to_string(cookie));
  return sd_bus_reply_method_return(m, "");
}

const sd_bus_vtable kManager[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "ssss", "h", inhibit, SD_BUS_VTABLE_UNPRIVILEGED), SD_BUS_VTABLE_END};

const sd_bus_vtable kScreenSaver[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "ss", "u", screen_saver_inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("UnInhibit", "u", "", screen_saver_uninhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ADDRESS grant|refuse\n", argv[0]);
    return 2;
  }
  refuse = std::strcmp(argv[2], "refuse") == 0;
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, argv[1]) < 0 ||
      sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_negotiate_fds(bus, 1) < 0 ||
      sd_bus_start(bus) < 0) {
    std::fprintf(stderr, "cannot connect to %s\n", argv[1]);
    return 1;
  }
  if (sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/login1",
                               "org.freedesktop.login1.Manager", kManager, nullptr) < 0 ||
      sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/ScreenSaver",
                               "org.freedesktop.ScreenSaver", kScreenSaver, nullptr) < 0 ||
      sd_bus_request_name(bus, "org.freedesktop.login1", 0) < 0 ||
      sd_bus_request_name(bus, "org.freedesktop.ScreenSaver", 0) < 0) {
    std::fprintf(stderr, "cannot serve on %s\n", argv[1]);
    return 1;
  }
  say("ready");
  for (;;) {
    int result = 0;
    while ((result = sd_bus_process(bus, nullptr)) > 0) {
    }
    if (result < 0) return 1;
    // An inhibitor ends when its caller closes the descriptor: the pipe's write end.
    for (size_t i = 0; i < held.size();) {
      pollfd fd{held[i].read_end, POLLIN, 0};
      if (poll(&fd, 1, 0) == 1 && (fd.revents & (POLLHUP | POLLIN)) != 0) {
        say("released " + held[i].what);
        close(held[i].read_end);
        held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
    sd_bus_wait(bus, 20'000);
  }
}

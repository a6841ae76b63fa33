// A run's power requests on Linux, over D-Bus with sd-bus: a logind inhibitor of sleep and idle
// on the system bus, and for the window the screen saver inhibited on the session bus. The buses
// are the ones DBUS_SYSTEM_BUS_ADDRESS and DBUS_SESSION_BUS_ADDRESS name, else the standard
// ones. No call may prompt for authorization: where logind's policy (polkit) would ask, or the
// session may not inhibit (an SSH session), the request is refused and the run goes on.
#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "sys/run_power.h"

namespace tarnwick {

namespace {

constexpr const char* kWho = "Tarnwick";
constexpr const char* kWhy = "A benchmark run is in progress";
// The longest a start waits for an answer: a bus that hangs must not hold up the run long.
constexpr uint64_t kCallTimeoutMicroseconds = 2'000'000;

struct BusClose {
  // Not flushed: a flush waits for a bus that never answered with its own default of 25 s, and
  // every message that matters has been answered by then.
  void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};
using Bus = std::shared_ptr<sd_bus>;

struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// A D-Bus error as the answer's detail, or the state it means.
PowerAnswer answer_for_error(const char* request, const sd_bus_error& error, int result,
                             const char* service_missing) {
  PowerAnswer answer{request, PowerAnswer::State::refused, {}};
  if (sd_bus_error_has_names(&error, SD_BUS_ERROR_SERVICE_UNKNOWN, SD_BUS_ERROR_NAME_HAS_NO_OWNER,
                             SD_BUS_ERROR_UNKNOWN_OBJECT, SD_BUS_ERROR_UNKNOWN_METHOD,
                             SD_BUS_ERROR_UNKNOWN_INTERFACE)) {
    answer.state = PowerAnswer::State::unavailable;
    answer.detail = service_missing;
  } else if (sd_bus_error_has_name(&error, SD_BUS_ERROR_NO_REPLY) || result == -ETIMEDOUT) {
    answer.state = PowerAnswer::State::unavailable;
    answer.detail = std::string(service_missing) + ": no answer within 2 s";
  } else if (sd_bus_error_is_set(&error)) {
    answer.detail =
        std::string(error.name) + (error.message ? std::string(": ") + error.message : "");
  } else {
    answer.detail = std::strerror(-result);
  }
  return answer;
}

// Opens a bus; nullptr with the reason in `detail` when there is none.
Bus open_bus(bool system, std::string& detail) {
  sd_bus* bus = nullptr;
  const int result = system ? sd_bus_open_system(&bus) : sd_bus_open_user(&bus);
  if (result < 0) {
    detail =
        std::string(system ? "no system bus (" : "no session bus (") + std::strerror(-result) + ")";
    return nullptr;
  }
  sd_bus_set_allow_interactive_authorization(bus, 0);
  return Bus(bus, BusClose{});
}

// Calls `method` with the arguments `types` describes, without interactive authorization and
// waiting at most kCallTimeoutMicroseconds; the reply, or nullptr with the error filled in.
// A call's answer, filled in by on_reply.
struct Reply {
  bool done = false;
  Message message;
  sd_bus_error error = SD_BUS_ERROR_NULL;
};

int on_reply(sd_bus_message* message, void* userdata, sd_bus_error*) {
  Reply& reply = *static_cast<Reply*>(userdata);
  reply.done = true;
  if (const sd_bus_error* error = sd_bus_message_get_error(message)) {
    sd_bus_error_copy(&reply.error, error);
  } else {
    reply.message.reset(sd_bus_message_ref(message));
  }
  return 0;
}

uint64_t monotonic_microseconds() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Calls `method` with the arguments `types` describes, without interactive authorization; the
// reply, or nullptr with the error filled in. The whole exchange, connecting to the bus
// included, takes at most kCallTimeoutMicroseconds: sd_bus_call would first wait for the
// connection's greeting with the bus's own default of 25 s, so the call is made asynchronously
// and waited for here.
template <typename... Args>
Message call(sd_bus* bus, const char* service, const char* path, const char* interface,
             const char* method, sd_bus_error& error, int& result, const char* types,
             Args... args) {
  sd_bus_message* request = nullptr;
  result = sd_bus_message_new_method_call(bus, &request, service, path, interface, method);
  if (result < 0) return nullptr;
  Message owned(request);
  sd_bus_message_set_allow_interactive_authorization(request, 0);
  result = sd_bus_message_append(request, types, args...);
  if (result < 0) return nullptr;
  Reply reply;
  sd_bus_slot* slot = nullptr;
  result = sd_bus_call_async(bus, &slot, request, on_reply, &reply, kCallTimeoutMicroseconds);
  if (result < 0) return nullptr;
  const uint64_t deadline = monotonic_microseconds() + kCallTimeoutMicroseconds;
  while (!reply.done) {
    result = sd_bus_process(bus, nullptr);
    if (result < 0) break;
    if (result > 0) continue;
    const uint64_t now = monotonic_microseconds();
    if (now >= deadline) {
      result = -ETIMEDOUT;
      break;
    }
    result = sd_bus_wait(bus, deadline - now);
    if (result < 0) break;
  }
  sd_bus_slot_unref(slot);  // no callback into `reply` after this
  if (!reply.done) {
    sd_bus_error_free(&reply.error);
    return nullptr;
  }
  if (sd_bus_error_is_set(&reply.error)) {
    result = -sd_bus_error_get_errno(&reply.error);
    sd_bus_error_move(&error, &reply.error);
    return nullptr;
  }
  result = 0;
  return std::move(reply.message);
}

// logind's Inhibit("sleep:idle", ..., "block"): the inhibitor lasts while its file descriptor is
// open, whatever becomes of the connection, and ends with the process at the latest.
PowerGrant inhibit_sleep() {
  PowerGrant grant;
  grant.answer = {"sleep", PowerAnswer::State::unavailable, {}};
  const Bus bus = open_bus(true, grant.answer.detail);
  if (!bus) return grant;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int result = 0;
  const Message reply = call(bus.get(), "org.freedesktop.login1", "/org/freedesktop/login1",
                             "org.freedesktop.login1.Manager", "Inhibit", error, result, "ssss",
                             "sleep:idle", kWho, kWhy, "block");
  int fd = -1;
  if (reply) result = sd_bus_message_read(reply.get(), "h", &fd);
  if (!reply || result < 0) {
    grant.answer = answer_for_error("sleep", error, result, "no login manager on the system bus");
    sd_bus_error_free(&error);
    return grant;
  }
  // The descriptor belongs to the reply: keep a copy of our own.
  const int inhibitor = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (inhibitor < 0) {
    grant.answer = {"sleep", PowerAnswer::State::refused, std::strerror(errno)};
    return grant;
  }
  grant.answer.state = PowerAnswer::State::held;
  grant.release = [inhibitor] { close(inhibitor); };
  return grant;
}

// org.freedesktop.ScreenSaver.Inhibit: the screen saver keeps the inhibition while the
// connection that asked stays open, so the connection is kept until UnInhibit.
PowerGrant inhibit_screen_saver() {
  PowerGrant grant;
  grant.answer = {"display", PowerAnswer::State::unavailable, {}};
  const Bus bus = open_bus(false, grant.answer.detail);
  if (!bus) return grant;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int result = 0;
  const Message reply =
      call(bus.get(), "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
           "org.freedesktop.ScreenSaver", "Inhibit", error, result, "ss", kWho, kWhy);
  uint32_t cookie = 0;
  if (reply) result = sd_bus_message_read(reply.get(), "u", &cookie);
  if (!reply || result < 0) {
    grant.answer = answer_for_error("display", error, result, "no screen saver on the session bus");
    sd_bus_error_free(&error);
    return grant;
  }
  grant.answer.state = PowerAnswer::State::held;
  grant.release = [bus, cookie] {
    sd_bus_error ignored = SD_BUS_ERROR_NULL;
    int unused = 0;
    call(bus.get(), "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
         "org.freedesktop.ScreenSaver", "UnInhibit", ignored, unused, "u", cookie);
    sd_bus_error_free(&ignored);
  };
  return grant;
}

}  // namespace

PowerRequests system_power_requests(PowerScope scope) {
  PowerRequests requests = {inhibit_sleep};
  if (scope == PowerScope::machine_and_display) requests.push_back(inhibit_screen_saver);
  return requests;
}

}  // namespace tarnwick

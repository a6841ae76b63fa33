// A run's inhibitors against a private D-Bus daemon, reached as the programs reach the real
// buses (DBUS_SYSTEM_BUS_ADDRESS, DBUS_SESSION_BUS_ADDRESS), with a stand-in login manager and
// screen saver that grant or refuse; and with no bus or no login manager at all.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "run/benchmark_run.h"
#include "sys/run_power.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"
#include "tests/support/time_scale.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::eventually;
using test_support::TempFolder;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A message bus of its own in `folder`, listening on a socket there; a deaf one delivers no
// reply, so a caller never hears back (a bus that hangs).
class PrivateBus {
 public:
  // With `deaf` the policy lacks the rule that allows receiving, so messages are accepted for
  // sending but not delivered. The caller then runs into its own time-out instead of getting an
  // error at once.
  explicit PrivateBus(const std::filesystem::path& folder, bool deaf = false)
      : socket_(folder / "bus"), address_("unix:path=" + socket_.string()) {
    const std::filesystem::path config = folder / "bus.conf";
    // The stream is a temporary that closes at the end of this statement, so the configuration is
    // complete on disk before the daemon is started below.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                             "Configuration 1.0//EN\" "
                             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>"
                          << address_
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                          << "<allow send_destination=\"*\"/><allow own=\"*\"/>"
                          << (deaf ? "" : "<allow receive_sender=\"*\"/>")
                          << "</policy>"
                             "</busconfig>\n";
    test_support::ChildSetup setup;
    // --nofork keeps the daemon in the process that ChildProcess started; a daemon that forked
    // away would no longer be the child held here.
    setup.argv = {"dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + config.string()};
    setup.out = setup.err = folder / "bus.out";
    daemon_.emplace(std::move(setup));
  }

  const std::string& address() const { return address_; }
  // The daemon creates the socket some time after it is launched, so tests must wait for this
  // before they connect.
  bool up() const {
    return eventually([&] { return std::filesystem::exists(socket_); }, 10s);
  }

 private:
  // Declared before `address_`, which is built from it in the initializer list; members are
  // initialized in declaration order.
  std::filesystem::path socket_;
  std::string address_;
  // Optional because the daemon can start only once the constructor body has written its
  // configuration. As the last member it is destroyed first.
  std::optional<ChildProcess> daemon_;
};

// Points both buses at `address` for as long as it lives.
class BusAddresses {
 public:
  // The environment belongs to the whole process, so the object must exist before the code under
  // test opens a bus, and two of them must not overlap.
  explicit BusAddresses(const std::string& address) {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  ~BusAddresses() {
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
};

TEST(RunPowerLinux, InhibitorsTakenWithoutAskingAndGivenBackAgainstAStandInLoginManager) {
  struct Case {
    const char* what;
    const char* mode;
    PowerAnswer::State sleep;
  };
  const Case cases[] = {{"granted", "grant", PowerAnswer::State::held},
                        // polkit would have to ask, and the run never lets it.
                        {"refused", "refuse", PowerAnswer::State::refused}};
  for (const Case& c : cases) {
    TempFolder folder;
    PrivateBus bus(folder.path());
    ASSERT_TRUE(bus.up()) << c.what;
    test_support::ChildSetup setup;
    setup.argv = {TARNWICK_STAND_IN_SESSION_SERVICES, bus.address(), c.mode};
    setup.out = folder.path() / "services.out";
    setup.err = folder.path() / "services.err";
    ChildProcess services(std::move(setup));
    ASSERT_TRUE(eventually([&] { return contains(services.out(), "ready"); }, 10s))
        << c.what << services.err();
    const BusAddresses addresses(bus.address());

    // Held in an optional so that reset() can end the hold in the middle of the test while the bus
    // and the services are still there to report it.
    std::optional<RunPowerHold> hold(std::in_place,
                                     system_power_requests(PowerScope::machine_and_display));
    ASSERT_EQ(hold->answers().size(), 2u) << c.what;
    EXPECT_EQ(hold->answers()[0].request, "sleep");
    EXPECT_EQ(hold->answers()[0].state, c.sleep) << c.what << ": " << hold->answers()[0].detail;
    EXPECT_EQ(hold->answers()[1].request, "display");
    EXPECT_TRUE(hold->answers()[1].held()) << c.what << ": " << hold->answers()[1].detail;
    if (c.sleep == PowerAnswer::State::refused) {
      EXPECT_TRUE(contains(hold->answers()[0].detail, "InteractiveAuthorizationRequired"))
          << hold->answers()[0].detail;
    }
    ASSERT_TRUE(eventually([&] { return contains(services.out(), "screensaver inhibit 41"); }, 10s))
        << services.out();
    // One snapshot serves the checks that follow, so the absence of any release is judged at a
    // moment when the hold is certainly alive.
    const std::string asked = services.out();
    // interactive=0 shows that the call did not carry the flag that permits an authorization
    // prompt.
    EXPECT_TRUE(contains(asked, "inhibit sleep:idle Tarnwick block interactive=0")) << asked;
    EXPECT_TRUE(contains(asked, "screensaver inhibit 41 interactive=0")) << asked;
    EXPECT_FALSE(contains(asked, "released")) << c.what << ": held while the run runs";
    EXPECT_FALSE(contains(asked, "uninhibit")) << c.what;

    hold.reset();
    EXPECT_TRUE(
        eventually([&] { return contains(services.out(), "screensaver uninhibit 41"); }, 10s))
        << services.out();
    if (c.sleep == PowerAnswer::State::held) {
      EXPECT_TRUE(eventually([&] { return contains(services.out(), "released sleep:idle"); }, 10s))
          << services.out();
    }
  }
}

// No bus at all, or a bus without a login manager: the run goes on, and its verdict says that
// sleep was not held off.
TEST(RunPowerLinux, WithoutABusOrALoginManagerTheRunGoesOnAndSaysSo) {
  // Two folders, because each bus uses the same file names for its socket, configuration and
  // output.
  TempFolder folder, deaf_folder;
  PrivateBus bus(folder.path());
  PrivateBus deaf_bus(deaf_folder.path(), true);
  ASSERT_TRUE(bus.up());
  ASSERT_TRUE(deaf_bus.up());
  struct Case {
    const char* what;
    std::string address;
    const char* detail;
  };
  // The first address names a socket nobody created. The second reaches a working bus on which no
  // service was started. The third accepts the connection attempt but delivers no replies, so it
  // alone has to wait out a time-out.
  const Case cases[] = {
      {"no bus", "unix:path=" + (folder.path() / "none").string(), "no system bus"},
      {"no login manager", bus.address(), "no login manager"},
      {"a bus that never answers", deaf_bus.address(), "no answer within 2 s"}};
  for (const Case& c : cases) {
    const BusAddresses addresses(c.address);
    RunEnvironment environment = system_run_environment(PowerScope::machine_and_display);
    environment.power_settings = {};
    BenchmarkEngine engine;
    // Taken just before start_run, since the power requests are already answered when that
    // returns; their waiting time therefore falls inside the measured span.
    const auto started = std::chrono::steady_clock::now();
    ActiveRun run =
        start_run(engine, RunRequest{reduced_config(32, 16, 1, 1), Workload::custom, std::nullopt},
                  environment);
    EXPECT_LT(std::chrono::steady_clock::now() - started, test_support::scaled(8s))
        << c.what << ": the start is not held up beyond the calls' time-outs";
    ASSERT_EQ(run.power_answers().size(), 2u) << c.what;
    // Unavailable, not refused: nobody was there to say no, unlike the refusing login manager in
    // the test above.
    for (const PowerAnswer& answer : run.power_answers()) {
      EXPECT_EQ(answer.state, PowerAnswer::State::unavailable) << c.what << " " << answer.request;
    }
    // The first answer is the one for sleep, and only its detail is tied to the cause.
    EXPECT_TRUE(contains(run.power_answers()[0].detail, c.detail)) << run.power_answers()[0].detail;
    // The run must have ended by itself before finish_run collects it. `run` is moved from there,
    // so its answers are checked beforehand.
    ASSERT_TRUE(eventually([&] { return !engine.running(); }, 60s)) << c.what;
    const std::optional<FinishedRun> finished = finish_run(engine, std::move(run));
    ASSERT_TRUE(finished) << c.what;
    // The cause must reach the text that the user reads, not only the answers kept in the run.
    const std::string line = format_quality_line(finished->quality);
    EXPECT_TRUE(contains(line, "sleep not held off: ")) << line;
    EXPECT_TRUE(contains(line, c.detail)) << line;
    EXPECT_TRUE(contains(line, "screen blanking not held off")) << line;
  }
}

}  // namespace
}  // namespace tarnwick

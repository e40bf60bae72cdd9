// Portable mode against a real systemd-logind (started by scripts/services/50-logind.sh on the
// private system bus) and against a bus on which no logind runs. busctl is the independent
// observer of what logind holds.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <nlohmann/json.hpp>
#include <set>

#include "kestrune/system/login_manager.h"
#include "kestrune/system/portable_mode_controller.h"
#include "private_bus.h"
#include "support/log_capture.h"

namespace {

using kestrune::LoginManager;
using kestrune::PortableModeController;

constexpr const char* kCategory = "portable-mode";

struct Listed {
  std::set<std::string> what;
  std::string who;
  std::string mode;
  uint32_t pid = 0;
};

std::set<std::string> parts(const std::string& what) {
  std::set<std::string> out;
  size_t start = 0;
  while (start <= what.size()) {
    const size_t colon = what.find(':', start);
    out.insert(what.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return out;
}

// ListInhibitors as busctl reports it on $DBUS_SYSTEM_BUS_ADDRESS.
std::vector<Listed> listedByLogind() {
  QProcess busctl;
  busctl.start("busctl", {"call", "org.freedesktop.login1", "/org/freedesktop/login1",
                          "org.freedesktop.login1.Manager", "ListInhibitors", "--json=short"});
  busctl.waitForFinished(20000);
  const auto reply = nlohmann::json::parse(busctl.readAllStandardOutput().toStdString(), nullptr, false);
  std::vector<Listed> out;
  if (reply.is_discarded()) {
    ADD_FAILURE() << "busctl: " << busctl.readAllStandardError().toStdString();
    return out;
  }
  for (const auto& row : reply.at("data").at(0)) {
    out.push_back({parts(row.at(0).get<std::string>()), row.at(1).get<std::string>(),
                   row.at(3).get<std::string>(), row.at(5).get<uint32_t>()});
  }
  return out;
}

std::optional<Listed> portableInhibitorOf(uint32_t pid) {
  for (const Listed& l : listedByLogind()) {
    if (l.pid == pid && l.who == "Orvane") return l;
  }
  return std::nullopt;
}

// logind notices a closed inhibitor descriptor from its own event loop.
bool waitUntilGone(uint32_t pid) {
  for (int i = 0; i < 400; ++i) {
    if (!portableInhibitorOf(pid)) return true;
    QThread::msleep(50);
  }
  return false;
}

std::vector<std::string> linesOf(const testsupport::LogCapture& logs) {
  std::vector<std::string> out;
  for (const auto& l : logs.lines()) {
    if (l.category == kCategory) out.push_back(l.text);
  }
  return out;
}

class RealLogindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qgetenv("ORVANE_TEST_LOGIND") == "1") return;
    if (qEnvironmentVariableIsSet("ORVANE_TEST_RUN_DIR") && getuid() == 0) {
      FAIL() << "scripts/test.sh did not start systemd-logind (see scripts/services/50-logind.sh)";
    }
    GTEST_SKIP() << "needs the private systemd-logind of scripts/test.sh, which runs only as root";
  }

  // The stand-in host process; its first line says whether it entered portable mode.
  std::unique_ptr<QProcess> startHolder() {
    auto holder = std::make_unique<QProcess>();
    holder->start(ORVANE_PORTABLE_MODE_HOLDER, {});
    EXPECT_TRUE(holder->waitForStarted(10000));
    EXPECT_TRUE(holder->waitForReadyRead(30000));
    EXPECT_EQ(holder->readLine().trimmed().toStdString(), "entered")
        << holder->readAllStandardError().toStdString();
    return holder;
  }
};

TEST_F(RealLogindTest, EnterTakesABlockingLidInhibitorThatExitReleases) {
  PortableModeController controller(LoginManager::systemBus(), [] { return false; });
  testsupport::LogCapture logs;
  controller.syncStateFromSystem();
  ASSERT_FALSE(controller.enabled()) << "some other program blocks the lid switch on the test bus";

  ASSERT_FALSE(controller.enter().has_value());
  EXPECT_TRUE(controller.enabled());
  const auto held = portableInhibitorOf(uint32_t(getpid()));
  ASSERT_TRUE(held.has_value()) << "logind does not list our inhibitor";
  EXPECT_EQ(held->what, (std::set<std::string>{"handle-lid-switch", "sleep", "idle"}));
  EXPECT_EQ(held->mode, "block");
  EXPECT_EQ(controller.readDisableSleep(), std::optional<bool>(true));

  ASSERT_FALSE(controller.exit().has_value());
  EXPECT_FALSE(controller.enabled());
  EXPECT_TRUE(waitUntilGone(uint32_t(getpid())));
  EXPECT_EQ(controller.readDisableSleep(), std::optional<bool>(false));

  EXPECT_EQ(linesOf(logs),
            (std::vector<std::string>{"state synced from system: false", "entered (pmset -b disablesleep 1)",
                                      "exited (pmset -b disablesleep 0)"}));
}

TEST_F(RealLogindTest, TerminationResetReleasesTheInhibitor) {
  PortableModeController controller(LoginManager::systemBus(), [] { return false; });
  ASSERT_FALSE(controller.enter().has_value());
  ASSERT_TRUE(portableInhibitorOf(uint32_t(getpid())).has_value());
  testsupport::LogCapture logs;
  controller.forceResetOnShutdown();
  EXPECT_TRUE(waitUntilGone(uint32_t(getpid())));
  EXPECT_EQ(linesOf(logs), (std::vector<std::string>{"shutdown reset (pmset -b disablesleep 0)"}));
}

// Unlike a persistent power setting, nothing outlives a killed host: the next launch finds the
// lid unblocked.
TEST_F(RealLogindTest, TheInhibitorEndsWithTheHoldingProcess) {
  auto holder = startHolder();
  const auto pid = uint32_t(holder->processId());
  ASSERT_TRUE(portableInhibitorOf(pid).has_value());

  ::kill(pid_t(pid), SIGKILL);
  holder->waitForFinished(10000);
  EXPECT_TRUE(waitUntilGone(pid));
  PortableModeController next(LoginManager::systemBus(), [] { return false; });
  next.syncStateFromSystem();
  EXPECT_FALSE(next.enabled());
}

// Desktop power managers often block the lid switch themselves. Their lock (or another host
// instance's) is mentioned but never shown as ours: the switch reads off until we take our own,
// and turning it off releases only ours.
TEST_F(RealLogindTest, AnotherProgramsLidInhibitorIsNeverTakenForOurs) {
  QProcess other;
  other.start("systemd-inhibit", {"--what=handle-lid-switch", "--mode=block", "--who=power-manager",
                                  "--why=docked", "sleep", "600"});
  ASSERT_TRUE(other.waitForStarted(10000));
  auto otherListed = [&] {
    for (const Listed& l : listedByLogind()) {
      if (l.who == "power-manager" && l.mode == "block" && l.what.count("handle-lid-switch")) return true;
    }
    return false;
  };
  bool listed = false;
  for (int i = 0; i < 400 && !(listed = otherListed()); ++i) QThread::msleep(50);
  ASSERT_TRUE(listed) << other.readAllStandardError().toStdString();
  auto sibling = startHolder();  // another host instance holding its own

  PortableModeController controller(LoginManager::systemBus(), [] { return false; });
  testsupport::LogCapture logs;
  controller.syncStateFromSystem();
  EXPECT_FALSE(controller.enabled());
  EXPECT_EQ(controller.readDisableSleep(), std::optional<bool>(false));
  EXPECT_EQ(logs.count(kCategory, "lid switch also blocked by another program: power-manager (pid "), 1);

  ASSERT_FALSE(controller.enter().has_value());
  EXPECT_TRUE(controller.enabled());
  EXPECT_TRUE(controller.holdsInhibitor());
  EXPECT_TRUE(portableInhibitorOf(uint32_t(getpid())).has_value()) << "entering took no inhibitor of ours";

  ASSERT_FALSE(controller.exit().has_value());
  EXPECT_FALSE(controller.enabled());
  EXPECT_TRUE(waitUntilGone(uint32_t(getpid())));
  EXPECT_TRUE(otherListed()) << "exiting released another program's inhibitor";
  EXPECT_TRUE(portableInhibitorOf(uint32_t(sibling->processId())).has_value());

  other.kill();
  other.waitForFinished(10000);
  sibling->kill();
  sibling->waitForFinished(10000);
}

// The update-relaunch skip leaves the inhibitor alone, but it still ends with the process.
TEST_F(RealLogindTest, UpdateRelaunchSkipsTheResetYetTheInhibitorEndsWithTheProcess) {
  auto holder = startHolder();
  const auto pid = uint32_t(holder->processId());
  holder->write("relaunch\nquit\n");
  holder->closeWriteChannel();
  ASSERT_TRUE(holder->waitForFinished(20000));
  EXPECT_EQ(holder->exitCode(), 0);
  EXPECT_NE(holder->readAllStandardError().indexOf("skip shutdown reset (relaunching for update)"), -1);
  EXPECT_TRUE(waitUntilGone(pid));
}

// A machine without logind: the query fails (counted as "off"), entering fails with the bus's
// answer and asks the user to try again.
TEST(NoLogindTest, EnterFailsWithPendingPermission) {
  systemtest::PrivateBus bus;
  if (bus.address().empty()) {
    if (qEnvironmentVariableIsSet("ORVANE_TEST_RUN_DIR"))
      FAIL() << "dbus-daemon did not start: " << bus.error();
    GTEST_SKIP() << "dbus-daemon is not available: " << bus.error();
  }
  PortableModeController controller(LoginManager::atAddress(bus.address()), [] { return false; });
  testsupport::LogCapture logs;

  controller.syncStateFromSystem();
  EXPECT_FALSE(controller.enabled());
  const auto error = controller.enter();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->description(),
            "pmset admin failed: The name org.freedesktop.login1 was not provided by any .service files");
  EXPECT_FALSE(controller.enabled());
  EXPECT_TRUE(controller.pendingPermission());

  // Toggling again asks again and fails the same way.
  EXPECT_TRUE(controller.enter().has_value());
  EXPECT_TRUE(controller.pendingPermission());

  const std::string failed = "enter failed; pending permission: " + error->description();
  EXPECT_EQ(linesOf(logs), (std::vector<std::string>{"state synced from system: false", failed, failed}));
  EXPECT_EQ(logs.lines().size(), 3u);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // QtDBus wants one
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

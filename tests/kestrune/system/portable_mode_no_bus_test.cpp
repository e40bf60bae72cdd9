// The host's default wiring when the system bus itself cannot be reached (the test runs with
// DBUS_SYSTEM_BUS_ADDRESS pointing nowhere).
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "kestrune/system/portable_mode_controller.h"
#include "support/log_capture.h"

namespace {

TEST(PortableModeWithoutSystemBus, EnterFailsWithPendingPermissionAndLaunchCountsAsOff) {
  kestrune::PortableModeController controller;
  testsupport::LogCapture logs;
  controller.syncStateFromSystem();
  EXPECT_FALSE(controller.enabled());
  EXPECT_TRUE(logs.contains("portable-mode", "state synced from system: false"));

  const auto error = controller.enter();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->description().rfind("pmset admin failed: cannot connect to the system bus", 0), 0u)
      << error->description();
  EXPECT_TRUE(controller.pendingPermission());
  EXPECT_FALSE(controller.enabled());
  EXPECT_TRUE(logs.contains("portable-mode", "enter failed; pending permission: " + error->description()));

  // Quitting with the mode off does nothing.
  logs.clear();
  controller.forceResetOnShutdown();
  EXPECT_EQ(logs.count("portable-mode"), 0);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

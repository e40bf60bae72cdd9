// The two permission checks against private X servers: a full one, one without XTEST, and none.
#include <gtest/gtest.h>

#include "kestrune/system/permission_checker.h"
#include "support/xvfb_test.h"

namespace {

using kestrune::PermissionChecker;

class PermissionCheckerX11 : public testsupport::XvfbTest {};

TEST_F(PermissionCheckerX11, CaptureAndInputAllowedOnAFullServer) {
  auto checker = PermissionChecker::forDisplay();  // $DISPLAY, as the host uses it
  EXPECT_TRUE(checker->screenCaptureAccess());
  EXPECT_TRUE(checker->accessibilityTrusted());
  // Polled again on the same connection.
  EXPECT_TRUE(checker->screenCaptureAccess());
  EXPECT_TRUE(checker->accessibilityTrusted());
}

class PermissionCheckerWithoutXTest : public testsupport::XvfbTest {
 protected:
  testsupport::XvfbServer::Options xvfbOptions() const override {
    testsupport::XvfbServer::Options o;
    o.extraArgs = {"-extension", "XTEST"};
    return o;
  }
};

TEST_F(PermissionCheckerWithoutXTest, InputIsNotAllowed) {
  auto checker = PermissionChecker::forDisplay(display());
  EXPECT_TRUE(checker->screenCaptureAccess());
  EXPECT_FALSE(checker->accessibilityTrusted());
}

TEST(PermissionCheckerNoServer, NothingIsAllowed) {
  auto checker = PermissionChecker::forDisplay("unix:/nonexistent/orvane-no-x-server");
  EXPECT_FALSE(checker->screenCaptureAccess());
  EXPECT_FALSE(checker->accessibilityTrusted());
}

// A server that goes away mid-run is noticed at the next poll.
TEST(PermissionCheckerServerGone, ChecksFailOnceTheServerStops) {
  auto server = std::make_unique<testsupport::XvfbServer>();
  if (!server->running()) {
    if (std::getenv("ORVANE_TEST_RUN_DIR")) FAIL() << "Xvfb did not start: " << server->error();
    GTEST_SKIP() << "Xvfb is not available: " << server->error();
  }
  auto checker = PermissionChecker::forDisplay(server->display());
  ASSERT_TRUE(checker->screenCaptureAccess());
  server.reset();
  EXPECT_FALSE(checker->screenCaptureAccess());
  EXPECT_FALSE(checker->accessibilityTrusted());
}

}  // namespace

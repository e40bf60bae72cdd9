#pragma once
// gtest fixture: every test gets its own Xvfb, exported as DISPLAY, and an X11Desktop to drive
// it. Without Xvfb the test is skipped, except under scripts/test.sh, where that is a failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "support/x11_desktop.h"
#include "support/xvfb_server.h"

namespace testsupport {

class XvfbTest : public ::testing::Test {
 protected:
  // Override to change the screen (size, depth, extra server arguments).
  virtual XvfbServer::Options xvfbOptions() const { return {}; }

  void SetUp() override {
    server_ = std::make_unique<XvfbServer>(xvfbOptions());
    if (!server_->running()) {
      if (std::getenv("ORVANE_TEST_RUN_DIR")) FAIL() << "Xvfb did not start: " << server_->error();
      GTEST_SKIP() << "Xvfb is not available: " << server_->error();
    }
    server_->exportDisplay();
    desktop_ = std::make_unique<X11Desktop>(server_->display());
    ASSERT_TRUE(desktop_->ok());
  }

  void TearDown() override {
    desktop_.reset();
    server_.reset();
  }

  X11Desktop& desktop() { return *desktop_; }
  XvfbServer& server() { return *server_; }
  const std::string& display() const { return server_->display(); }

 private:
  std::unique_ptr<XvfbServer> server_;
  std::unique_ptr<X11Desktop> desktop_;
};

}  // namespace testsupport

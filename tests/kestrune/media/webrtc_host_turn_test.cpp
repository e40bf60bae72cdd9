// The host reaches a real TURN server (coturn on loopback, started by scripts/test.sh) with
// time-limited REST credentials, whose user name carries ':' and whose password carries '+', '/'
// and '=': a relay candidate proves they arrived intact.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageAuthenticationCode>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "kestrune/media/appsrc_video_source.h"
#include "kestrune/media/webrtc_host.h"
#include "webrtc_test_support.h"

using namespace std::chrono_literals;

namespace {

TEST(WebRTCHostTurn, GathersARelayCandidateWithRestCredentials) {
  webrtctest::app();
  const char* url = std::getenv("ORVANE_TEST_TURN_URL");
  const char* secret = std::getenv("ORVANE_TEST_TURN_SECRET");
  if (!url || !secret) {
    if (std::getenv("ORVANE_TEST_RUN_DIR")) FAIL() << "scripts/test.sh did not start coturn";
    GTEST_SKIP() << "no TURN server (run through scripts/test.sh)";
  }
  // coturn's REST scheme: user "<expiry>:<name>", password base64(HMAC-SHA1(secret, user)).
  const std::string user = std::to_string(QDateTime::currentSecsSinceEpoch() + 3600) + ":viewer/1";
  const std::string password = QMessageAuthenticationCode::hash(QByteArray::fromStdString(user),
                                                                QByteArray(secret), QCryptographicHash::Sha1)
                                   .toBase64()
                                   .toStdString();

  std::mutex mutex;
  std::vector<std::string> candidates;
  kestrune::WebRTCHost host;
  host.setOnLocalIce([&](kestrune::IceCandidate c) {
    std::lock_guard lock(mutex);
    candidates.push_back(c.candidate);
  });
  ASSERT_TRUE(host.createConnection({{{std::string(url) + "?transport=udp"}, user, password}}).ok());
  webrtctest::SyntheticFrames frames(host.videoSource(), 320, 240);
  ASSERT_TRUE(QCoro::waitFor(host.createOffer()).ok());
  auto relay = [&] {
    std::lock_guard lock(mutex);
    for (const auto& c : candidates) {
      if (c.find(" typ relay") != std::string::npos) return c;
    }
    return std::string();
  };
  ASSERT_TRUE(webrtctest::spinUntil([&] { return !relay().empty(); }, 20s)) << "no relay candidate";
  EXPECT_NE(relay().find(" 127.0.0.1 "), std::string::npos) << relay();
  host.close();
}

}  // namespace

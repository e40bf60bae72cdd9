// Legitimate LAN viewers coming and going against orvane --headless: each authenticates, gets
// an offer and leaves; every tenth also answers with a real webrtcbin peer, receives video and
// opens the "input" channel before it leaves. Afterwards the host holds no more descriptors,
// threads or memory than before, every capture it started was stopped, its status says it is
// waiting, and the next viewer is served.
// ORVANE_SOAK_VIEWER_CYCLES sets the number of viewers (default 100).
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <iostream>
#include <thread>

#include "kestrune/lan/lan_test_support.h"
#include "soak_host.h"
#include "streaming_viewer.h"

namespace {

using namespace std::chrono_literals;

const char* const kWaiting = "Waiting (viewer not connected)";
const char* const kConnectedLine = "viewer 接続 (local) → offer 生成";
const char* const kGoneLine = "viewer 切断 (local): ";
const char* const kCaptureFileLine = "capture 開始: display=";
const char* const kCaptureLine = "capture started: display=";

int count(const std::string& text, const std::string& needle) { return lantest::occurrences(text, needle); }

TEST(ViewerCycleSoak, ConnectOfferDisconnectCyclesLeaveNothingBehind) {
  const int cycles = soak::envCount("ORVANE_SOAK_VIEWER_CYCLES", 100);
  const int answeredEvery = 10;
  soak::SoakHost host;
  // glibc gives each new thread (every pipeline brings some) an arena of its own and keeps what
  // is freed there: 53 -> 140 MiB over 600 cycles by default, a plateau near 80 MiB with one
  // arena. One arena makes RSS follow the memory actually held, so a leak shows.
  soak::SoakHost::Options options;
  options.environment = {{"MALLOC_ARENA_MAX", "1"}};
  ASSERT_NO_FATAL_FAILURE(host.launch(options));
  const std::string secret = host.pairing->s;
  int viewers = 0;  // viewers the host has served so far

  const auto waitingLines = [&] { return count(host.host->out(), std::string("status: ") + kWaiting); };
  // Each viewer that leaves puts the host back to waiting once more.
  const auto waitLeft = [&](int served) {
    return lantest::spinUntil([&] { return waitingLines() == served + 1; }, 30000);
  };
  const auto streamOne = [&](std::string* why) {
    soak::StreamingViewer viewer(host.port);
    const bool ok = viewer.connect(secret) && viewer.waitFrames(5);
    if (!ok) *why = viewer.failure.empty() ? "no frames" : viewer.failure;
    viewer.signaling.socket().close();
    return ok;
  };

  // Warm-up: a streaming viewer and a few plain ones, so plugins, pools, the DTLS certificate
  // and the allocator's high-water mark are in the baseline.
  std::string why;
  ASSERT_TRUE(streamOne(&why)) << why << "\n" << host.host->err();
  ASSERT_TRUE(waitLeft(++viewers)) << host.host->out();
  for (int i = 0; i < 9; ++i) {
    lantest::Viewer viewer(host.port);
    ASSERT_TRUE(viewer.authenticate(secret) && viewer.nextText()) << host.host->err();
    viewer.socket().close();
    ASSERT_TRUE(waitLeft(++viewers)) << host.host->out();
  }
  std::this_thread::sleep_for(2s);
  const soak::ProcessFigures baseline = host.figures();

  QElapsedTimer clock;
  clock.start();
  soak::ProcessFigures peak = baseline, middle;
  int streamed = 0, offers = 0, failures = 0;
  std::vector<std::string> failureTexts;
  std::vector<long> series;  // RSS at every tenth of the run
  for (int i = 0; i < cycles; ++i) {
    if (i % answeredEvery == answeredEvery - 1) {
      if (streamOne(&why)) {
        ++streamed;
      } else {
        ++failures;
        if (failureTexts.size() < 5) failureTexts.push_back("cycle " + std::to_string(i) + ": " + why);
      }
    } else {
      lantest::Viewer viewer(host.port);
      const bool ok = viewer.authenticate(secret);
      const std::optional<std::string> offer = ok ? viewer.nextText() : std::nullopt;
      if (offer && offer->find("\"offer\"") != std::string::npos) {
        ++offers;
      } else {
        ++failures;
        if (failureTexts.size() < 5) failureTexts.push_back("cycle " + std::to_string(i) + ": no offer");
      }
      viewer.socket().close();
    }
    ASSERT_TRUE(waitLeft(++viewers)) << "cycle " << i << ": the host did not go back to waiting\n"
                                     << host.host->err();
    ASSERT_TRUE(host.alive()) << host.host->err();
    const soak::ProcessFigures now = host.figures();
    peak.rssKb = std::max(peak.rssKb, now.rssKb);
    peak.fds = std::max(peak.fds, now.fds);
    peak.threads = std::max(peak.threads, now.threads);
    if (i == cycles / 2) middle = now;
    if ((i + 1) % std::max(1, cycles / 10) == 0) series.push_back(now.rssKb);
  }
  const double seconds = clock.elapsed() / 1000.0;

  // Sockets and pipelines are released from the host's own threads; give them a moment.
  soak::ProcessFigures after = host.figures();
  for (int i = 0; i < 50 && (after.fds > baseline.fds || after.threads > baseline.threads); ++i) {
    std::this_thread::sleep_for(100ms);
    after = host.figures();
  }
  std::this_thread::sleep_for(1s);
  after = host.figures();

  EXPECT_EQ(failures, 0) << ::testing::PrintToString(failureTexts);
  EXPECT_EQ(host.lastStatus(), kWaiting);
  // Every viewer was taken in, given a capture and let go once: the milestones balance.
  const std::string fileLog = host.fileLog();
  const std::string err = host.host->err();
  EXPECT_EQ(count(fileLog, kConnectedLine), viewers);
  EXPECT_EQ(count(fileLog, kGoneLine), viewers);
  EXPECT_EQ(count(fileLog, kCaptureFileLine), viewers);
  EXPECT_EQ(count(err, kCaptureLine), viewers);
  EXPECT_EQ(count(fileLog, "startPeer 失敗"), 0);
  EXPECT_EQ(count(fileLog, "を置換"), 0) << "a viewer replaced one that had already left";

  // No descriptor, thread (capture, pipeline, ICE) or memory held per viewer.
  EXPECT_LE(after.fds, baseline.fds + 1) << "a refused relay attempt may hold one for a moment";
  EXPECT_LE(after.threads, baseline.threads + 1);
  // The heap settles 15 to 25 MiB above the baseline within the first few dozen viewers and then
  // stays; a viewer's peer left behind (an encoder and its buffers: megabytes) would keep it rising.
  EXPECT_LE(after.rssKb - baseline.rssKb, 32 * 1024);
  EXPECT_LE(after.rssKb - middle.rssKb, 8 * 1024) << "memory still growing in the second half of the run";

  // And the next viewer is served, video and all.
  ASSERT_TRUE(streamOne(&why)) << why << "\n" << host.host->err();
  ASSERT_TRUE(waitLeft(++viewers));

  std::cout << "soak: " << cycles << " LAN viewer cycles (connect, offer, leave; every " << answeredEvery
            << "th answered, streamed and opened \"input\") in " << seconds << " s: " << offers << " offers, "
            << streamed << " streamed, " << failures << " failed\n"
            << "soak: host status back to \"" << host.lastStatus() << "\"; file log "
            << count(fileLog, kConnectedLine) << " viewer connected / " << count(fileLog, kGoneLine)
            << " viewer gone / " << count(fileLog, kCaptureFileLine) << " capture lines, "
            << count(err, kCaptureLine) << " captures started\n"
            << "soak: host RSS KiB baseline " << baseline.rssKb << ", middle " << middle.rssKb << ", peak "
            << peak.rssKb << ", after " << after.rssKb << " (" << (after.rssKb - baseline.rssKb)
            << "); at each tenth:" <<
      [&] {
        std::string text;
        for (long kb : series) text += " " + std::to_string(kb);
        return text;
      }() << "\n"
            << "soak: host fds baseline " << baseline.fds << ", peak " << peak.fds << ", after " << after.fds
            << "; threads baseline " << baseline.threads << ", peak " << peak.threads << ", after "
            << after.threads << "\n"
            << "soak: viewer served after the cycles: video received\n";
}

}  // namespace

int main(int argc, char** argv) { return lantest::runTests(argc, argv); }

// Headless Chromium (libwebrtc, like the phone viewer) answers the host's offer through a JSON-lines
// hop to tests/e2e/webrtc_answerer.mjs. Everything stays on loopback: the host offers 127.0.0.1
// (KTN_ICE_LOOPBACK=1), only that candidate is passed on, and Chromium's own are never used.
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QProcess>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "kestrune/media/appsrc_video_source.h"
#include "kestrune/media/playout_delay_header_extension.h"
#include "kestrune/media/webrtc_host.h"
#include "tolvek/protocol/host_message.h"
#include "webrtc_test_support.h"

using namespace std::chrono_literals;
using kestrune::PeerConnectionState;
using kestrune::WebRTCHost;
using nlohmann::json;

namespace {

// Resolves the e2e directory from the ORVANE_SOURCE_DIR macro, so the test finds the answerer
// script and its node_modules wherever it is run from.
std::filesystem::path e2eDir() { return std::filesystem::path(ORVANE_SOURCE_DIR) / "tests" / "e2e"; }

// The node side of the hop: commands go to its stdin, its stdout lines come back as events.
class ChromiumViewer {
 public:
  // Launches node on the answerer script and reports success only once the process has started
  // within 10 s and the script's "ready" event has arrived within 60 s.
  bool start() {
    process_.setProgram("node");
    process_.setArguments({QString::fromStdString((e2eDir() / "webrtc_answerer.mjs").string())});
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.setReadChannel(QProcess::StandardOutput);
    // Drains every complete line that is ready, while a partial line stays in QProcess's buffer
    // until its newline arrives. Blank lines are skipped, and a line that is not JSON parses to a
    // discarded value without throwing, so it is dropped.
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
      while (process_.canReadLine()) {
        const QByteArray line = process_.readLine().trimmed();
        if (line.isEmpty()) continue;
        json event = json::parse(line.toStdString(), nullptr, false);
        if (!event.is_discarded()) events_.push_back(std::move(event));
      }
    });
    // Chromium and script diagnostics go to the test's own stderr. Because the two channels are
    // kept separate, that output never enters the event queue.
    QObject::connect(&process_, &QProcess::readyReadStandardError,
                     [this] { std::fputs(process_.readAllStandardError().constData(), stderr); });
    process_.start();
    // next() spins the event loop while it waits, which is what lets the readyRead handler above
    // queue the "ready" event.
    return process_.waitForStarted(10'000) && next("ready", 60s).has_value();
  }

  // Asks the script to close Chromium and exit, and allows 15 s for that. After that it kills node
  // and waits up to 5 s more. None of this happens if node has already exited.
  ~ChromiumViewer() {
    if (process_.state() == QProcess::NotRunning) return;
    send({{"type", "close"}});
    if (!process_.waitForFinished(15'000)) {
      process_.kill();
      process_.waitForFinished(5'000);
    }
  }

  // Each command is one JSON object followed by a newline, matching the script's line-by-line
  // reading. The 5 s wait pushes the bytes out before the caller starts waiting for the reply; its
  // result is not checked.
  void send(const json& command) {
    process_.write(QByteArray::fromStdString(command.dump() + "\n"));
    process_.waitForBytesWritten(5'000);
  }

  // The next event of `type` (earlier events of other types stay queued).
  std::optional<json> next(const std::string& type, std::chrono::milliseconds limit,
                           const std::function<bool(const json&)>& accept = {}) {
    // Stays empty if nothing matches within `limit`, and callers use that to fail with their own
    // message.
    std::optional<json> found;
    webrtctest::spinUntil(
        [&] {
          // Scans the queue from oldest to newest and takes the first event whose type matches and
          // which `accept` allows. Only that one event is removed, so events of other types keep
          // their order for later calls.
          for (auto it = events_.begin(); it != events_.end(); ++it) {
            // An "error" event from the script is recorded as a non-fatal failure whatever type is
            // being waited for.
            if ((*it)["type"] == "error") ADD_FAILURE() << "viewer error: " << (*it)["message"];
            if ((*it)["type"] == type && (!accept || accept(*it))) {
              // The event is moved out before erase invalidates the iterator, and the loop returns
              // at once, so the invalid iterator is never used.
              found = std::move(*it);
              events_.erase(it);
              return true;
            }
          }
          return false;
        },
        limit);
    return found;
  }

  // Requests a stats snapshot and waits 10 s for the reply. On timeout it returns an empty object,
  // so callers' value(...) reads fall back to their defaults, for example framesDecoded reads as
  // 0.
  json stats() {
    send({{"type", "stats"}});
    return next("stats", 10s).value_or(json::object());
  }

 private:
  QProcess process_;
  // Parsed events that no call to next() has claimed yet, in arrival order.
  std::deque<json> events_;
};

// What the host's callbacks saw; they run on GStreamer threads.
struct HostEvents {
  // Guards every field below, because the host's callbacks append from GStreamer threads while the
  // test thread reads.
  std::mutex mutex;
  std::vector<kestrune::IceCandidate> candidates;
  std::vector<PeerConnectionState> states;
  std::vector<std::string> inputs;
  int channelOpens = 0;

  // Runs `fn` under the mutex and returns its result. A lambda returning a member, as in with([&]
  // { return seen.inputs; }), therefore copies it while the lock is held.
  template <class Fn>
  auto with(Fn fn) {
    std::lock_guard lock(mutex);
    return fn();
  }
};

// Only the loopback candidate goes to Chromium, so it never sends to another address. Runs on a
// GStreamer thread: the viewer is written from `context`'s thread.
void passLoopbackCandidate(ChromiumViewer& viewer, QObject& context, const kestrune::IceCandidate& c) {
  // The spaces around the address mean it has to appear as a whole field of the candidate line.
  // Candidates on any other address are never forwarded.
  if (c.candidate.find(" 127.0.0.1 ") == std::string::npos) return;
  // Posting to `context` runs the send on the thread that owns `context`, so QProcess is only
  // touched there. The candidate is captured by value because the callback's copy is gone by the
  // time the lambda runs.
  QMetaObject::invokeMethod(&context, [&viewer, c] {
    viewer.send({{"type", "ice"},
                 {"candidate", c.candidate},
                 {"sdpMid", c.sdpMid ? json(*c.sdpMid) : json()},
                 {"sdpMLineIndex", c.sdpMLineIndex}});
  });
}

class WebRTCHostChromiumTest : public ::testing::Test {
 protected:
  // A missing tool skips the test on a developer machine. Under ORVANE_TEST_RUN_DIR it fails
  // instead, and FAIL() returns from SetUp before the skip is reached.
  void SetUp() override {
    webrtctest::app();
    const bool inTestRun = std::getenv("ORVANE_TEST_RUN_DIR") != nullptr;
    if (!std::filesystem::exists(e2eDir() / "node_modules" / "playwright-core")) {
      if (inTestRun) FAIL() << "tests/e2e/node_modules is missing: scripts/services should have run npm ci";
      GTEST_SKIP() << "playwright-core not installed (npm ci --prefix tests/e2e)";
    }
    if (!std::filesystem::exists("/usr/bin/chromium")) {
      if (inTestRun) FAIL() << "/usr/bin/chromium is missing";
      GTEST_SKIP() << "Debian's chromium is not installed";
    }
    // gtest treats a null getenv result as unequal to "1", so an unset variable fails here instead
    // of crashing. Only the exact value "1" passes.
    ASSERT_STREQ(std::getenv("KTN_ICE_LOOPBACK"), "1");
  }
};

TEST_F(WebRTCHostChromiumTest, ChromiumDecodesFullHdH264AndTalksOnInput) {
  ChromiumViewer viewer;
  ASSERT_TRUE(viewer.start()) << "Chromium did not start";

  WebRTCHost::warmUp();
  WebRTCHost host;
  HostEvents seen;
  QObject context;  // carries work from GStreamer threads onto this (the "session") thread
  // Every local candidate is recorded so the mid and m-line checks at the end can see them all.
  // Only the loopback candidate is forwarded to Chromium.
  host.setOnLocalIce([&](kestrune::IceCandidate c) {
    seen.with([&] { seen.candidates.push_back(c); });
    passLoopbackCandidate(viewer, context, c);
  });
  host.setOnConnectionState([&](PeerConnectionState s) { seen.with([&] { seen.states.push_back(s); }); });
  host.setOnInputData([&](std::string bytes) { seen.with([&] { seen.inputs.push_back(bytes); }); });
  // Runs on a GStreamer thread. The displays-list is posted to the test thread, the same way the
  // session sends it.
  host.setOnChannelOpen([&] {
    seen.with([&] { ++seen.channelOpens; });
    // What the session does when the channel opens: one displays-list.
    QMetaObject::invokeMethod(&context, [&host] {
      tolvek::DisplayInfo display{};
      display.id = 7;
      display.name = "Test";
      display.pixelWidth = 1920;
      display.pixelHeight = 1080;
      display.isPrimary = true;
      // One display, which is also the current one (id 7). The viewer checks both values below.
      host.sendHostMessage(tolvek::host::DisplaysList{{display}, 7u});
    });
  });

  // The connection has to exist before videoSource() feeds SyntheticFrames, which pushes 1920x1080
  // frames until it is reset.
  ASSERT_TRUE(host.createConnection({}).ok());
  auto frames = std::make_unique<webrtctest::SyntheticFrames>(host.videoSource(), 1920, 1080);

  // A single timer measures offer creation, connection and first decoding, and all three are
  // printed as figures.
  QElapsedTimer sinceOffer;
  sinceOffer.start();
  // waitFor blocks on the coroutine while still running the event loop, so queued candidate sends
  // keep going out.
  auto offer = QCoro::waitFor(host.createOffer());
  ASSERT_TRUE(offer.ok()) << offer.failure().description;
  const qint64 offerMs = sinceOffer.elapsed();
  EXPECT_NE(offer.value().find("profile-level-id=42e0"), std::string::npos) << offer.value();
  const std::optional<unsigned> playoutDelayId = host.playoutDelayExtensionId();
  ASSERT_TRUE(playoutDelayId);
  // Matching the whole a=extmap line, CRLF included, checks the id and the URI together in a
  // single attribute.
  const std::string playoutDelayExtmap = "a=extmap:" + std::to_string(*playoutDelayId) + " " +
                                         kestrune::PlayoutDelayHeaderExtension::kUri + "\r\n";
  EXPECT_NE(offer.value().find(playoutDelayExtmap), std::string::npos) << offer.value();

  viewer.send({{"type", "offer"}, {"sdp", offer.value()}});
  auto answer = viewer.next("answer", 30s);
  ASSERT_TRUE(answer) << "no answer from Chromium";
  const std::string answerSdp = (*answer)["sdp"].get<std::string>();
  auto applied = QCoro::waitFor(host.setRemoteAnswer(answerSdp));
  ASSERT_TRUE(applied.ok()) << applied.failure().description;
  // Chromium takes the request to render at once, under the id we offered.
  EXPECT_NE(answerSdp.find(playoutDelayExtmap), std::string::npos) << answerSdp;
  // Applying Chromium's answer must not renumber the extension.
  EXPECT_EQ(host.playoutDelayExtensionId(), playoutDelayId);

  // Chromium's side is confirmed first. The host's own connected report is then polled for,
  // allowing 10 s more.
  ASSERT_TRUE(viewer.next("state", 30s, [](const json& e) { return e["state"] == "connected"; }))
      << "Chromium never reached connected";
  ASSERT_TRUE(webrtctest::spinUntil(
      [&] {
        return seen.with([&] {
          return std::find(seen.states.begin(), seen.states.end(), PeerConnectionState::connected) !=
                 seen.states.end();
        });
      },
      10s))
      << "the host never reported connected";
  const qint64 connectedMs = sinceOffer.elapsed();

  // The track arrives as "video" in stream "quillmar-rdp".
  auto track = viewer.next("track", 5s);
  ASSERT_TRUE(track);
  EXPECT_EQ((*track)["kind"], "video");
  EXPECT_EQ((*track)["streamIds"], json::array({"quillmar-rdp"}));

  // Channel open on both sides; the host's displays-list is the first message Chromium gets.
  ASSERT_TRUE(viewer.next("channel-open", 15s));
  // next() returns the earliest queued message, so this checks that the displays-list was the
  // first thing the host sent.
  auto first = viewer.next("message", 15s);
  ASSERT_TRUE(first) << "no displays-list from the host";
  auto decoded = tolvek::decodeHostMessage((*first)["text"].get<std::string>());
  ASSERT_TRUE(decoded.ok()) << (*first)["text"];
  const auto* list = std::get_if<tolvek::host::DisplaysList>(&*decoded);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->displays.size(), 1u);
  EXPECT_EQ(list->currentId, 7u);
  // The channel-open callback has fired exactly once.
  EXPECT_EQ(seen.with([&] { return seen.channelOpens; }), 1);

  // Viewer to host.
  const std::string input = R"({"kind":"mouse-move","x":0.25,"y":0.75})";
  // The exact text must arrive unchanged on the host's input callback.
  viewer.send({{"type", "send"}, {"text", input}});
  ASSERT_TRUE(webrtctest::spinUntil([&] { return seen.with([&] { return !seen.inputs.empty(); }); }, 10s));
  EXPECT_EQ(seen.with([&] { return seen.inputs.front(); }), input);

  // A channel the viewer opens: "other" changes nothing, "input" becomes the host's channel.
  auto arrives = [&](const std::string& text, const char* origin) {
    // Sends the clipboard message up to 50 times and waits 200 ms after each one, about 10 s in
    // all. The retries cover the moment the host switches channels. Messages that do not match
    // stay queued.
    for (int attempt = 0; attempt < 50; ++attempt) {
      host.sendHostMessage(tolvek::host::Clipboard{text});
      if (viewer.next("message", 200ms, [&](const json& e) {
            return e["origin"] == origin && e["text"].get<std::string>().find(text) != std::string::npos;
          })) {
        return true;
      }
    }
    return false;
  };
  viewer.send({{"type", "open-channel"}, {"label", "other"}});
  ASSERT_TRUE(viewer.next("viewer-channel-open", 15s));
  // After the "other" channel opens, messages still come over the host's own channel (origin
  // "host"). After "input" opens, they come over the viewer's channel.
  EXPECT_TRUE(arrives("still-ours", "host"));
  viewer.send({{"type", "open-channel"}, {"label", "input"}});
  ASSERT_TRUE(viewer.next("viewer-channel-open", 15s));
  EXPECT_TRUE(arrives("on-the-viewers", "viewer")) << "the viewer's \"input\" channel was not adopted";

  // At least 30 full-size frames decoded as constrained-baseline H.264.
  json stats;
  // Each poll is one stats round trip, and the loop ends once at least 30 frames have been decoded
  // at full width, or after 30 s.
  ASSERT_TRUE(webrtctest::spinUntil(
      [&] {
        stats = viewer.stats();
        return stats.value("framesDecoded", 0) >= 30 && stats.value("frameWidth", 0) == 1920;
      },
      30s))
      << stats.dump();
  const qint64 framesMs = sinceOffer.elapsed();
  EXPECT_EQ(stats.value("frameWidth", 0), 1920);
  EXPECT_EQ(stats.value("frameHeight", 0), 1080);
  EXPECT_EQ(stats.value("mimeType", ""), "video/H264");
  const std::string fmtp = stats.value("sdpFmtpLine", "");
  EXPECT_NE(fmtp.find("packetization-mode=1"), std::string::npos) << fmtp;
  EXPECT_NE(fmtp.find("profile-level-id=42e0"), std::string::npos) << fmtp;
  // The loopback remote address confirms the media used the only candidate that was passed on.
  EXPECT_EQ(stats.value("remoteAddress", ""), "127.0.0.1");

  // Local candidates carry the mid of their m-line (bundled: all on m-line 0).
  seen.with([&] {
    // ASSERT inside this lambda returns from the lambda only, not from the test body.
    ASSERT_FALSE(seen.candidates.empty());
    for (const auto& c : seen.candidates) {
      EXPECT_EQ(c.sdpMLineIndex, 0);
      EXPECT_EQ(c.sdpMid, std::optional<std::string>("video0"));
    }
  });

  // Total buffer delay in seconds divided by the number of frames emitted, in ms. For example, 0.5
  // s over 50 frames gives 10.0 ms. max(1, …) keeps a zero count from dividing by zero.
  const double jitterBufferMs = 1000.0 * stats.value("jitterBufferDelay", 0.0) /
                                std::max(1, stats.value("jitterBufferEmittedCount", 0));
  std::printf(
      "[figures] offer %lld ms, connected %lld ms after the offer was asked for, %d frames decoded "
      "by %lld ms (%d key frames, %d PLI), %.1f ms mean in Chromium's jitter buffer, %s %s\n",
      static_cast<long long>(offerMs), static_cast<long long>(connectedMs), stats.value("framesDecoded", 0),
      static_cast<long long>(framesMs), stats.value("keyFramesDecoded", 0), stats.value("pliCount", 0),
      jitterBufferMs, stats.value("mimeType", "").c_str(), fmtp.c_str());

  // close() while frames still flow: nothing reaches the old pipeline (thread and leak checks: the
  // unit test and the sanitizer build).
  host.close();
  EXPECT_FALSE(host.hasConnection());
  // SyntheticFrames is still producing frames here. The spin with a false predicate simply waits
  // the full 200 ms, and the push counter must not move during it.
  const uint64_t pushedAtClose = host.videoSource()->framesPushed();
  webrtctest::spinUntil([] { return false; }, 200ms);
  EXPECT_EQ(host.videoSource()->framesPushed(), pushedAtClose);
  host.sendHostMessage(tolvek::host::Clipboard{"after close"});  // dropped, no crash
  // The frame generator is released only after close(), so frames are still arriving when close()
  // runs.
  frames.reset();
}

// Behind a link that drops a share of UDP packets at random (run through tests/e2e/lossy_link.sh):
// the viewer asks for what it lost, the host resends it, the picture keeps coming, and input
// arrives whole and in order.
TEST_F(WebRTCHostChromiumTest, KeepsDecodingBehindALossyLink) {
  // The value is only printed, as loss per mille. Without it the test skips.
  const char* lossPerMille = std::getenv("ORVANE_LOSSY_LINK");
  if (!lossPerMille) GTEST_SKIP() << "needs the impaired namespace of tests/e2e/lossy_link.sh";
  ChromiumViewer viewer;
  ASSERT_TRUE(viewer.start()) << "Chromium did not start";

  WebRTCHost::warmUp();
  WebRTCHost host;
  HostEvents seen;
  QObject context;
  host.setOnLocalIce([&](kestrune::IceCandidate c) { passLoopbackCandidate(viewer, context, c); });
  host.setOnInputData([&](std::string bytes) { seen.with([&] { seen.inputs.push_back(bytes); }); });
  ASSERT_TRUE(host.createConnection({}).ok());
  auto frames = std::make_unique<webrtctest::SyntheticFrames>(host.videoSource(), 1920, 1080);
  auto offer = QCoro::waitFor(host.createOffer());
  ASSERT_TRUE(offer.ok()) << offer.failure().description;
  viewer.send({{"type", "offer"}, {"sdp", offer.value()}});
  auto answer = viewer.next("answer", 30s);
  ASSERT_TRUE(answer) << "no answer from Chromium";
  const std::string answerSdp = (*answer)["sdp"].get<std::string>();
  ASSERT_TRUE(QCoro::waitFor(host.setRemoteAnswer(answerSdp)).ok());
  // Chromium takes retransmission and the congestion feedback.
  EXPECT_NE(answerSdp.find(" rtx/90000"), std::string::npos) << answerSdp;
  EXPECT_NE(answerSdp.find("transport-cc"), std::string::npos) << answerSdp;
  EXPECT_TRUE(host.transportCcExtensionId());
  ASSERT_TRUE(viewer.next("state", 60s, [](const json& e) { return e["state"] == "connected"; }))
      << "Chromium never connected over the lossy link";
  ASSERT_TRUE(viewer.next("channel-open", 30s));

  json stats;
  // Requires 150 decoded frames and at least one retransmitted packet within 90 s, then 60 more
  // frames after that, so decoding cannot stop right after the loss starts.
  ASSERT_TRUE(webrtctest::spinUntil(
      [&] {
        stats = viewer.stats();
        return stats.value("framesDecoded", 0) >= 150 && stats.value("retransmittedPacketsReceived", 0) > 0;
      },
      90s))
      << "frames decoded or retransmissions missing: " << stats.dump();
  EXPECT_GT(stats.value("nackCount", 0), 0) << stats.dump();
  EXPECT_EQ(stats.value("frameWidth", 0), 1920);
  // And it goes on.
  const int decoded = stats.value("framesDecoded", 0);
  EXPECT_TRUE(webrtctest::spinUntil(
      [&] {
        stats = viewer.stats();
        return stats.value("framesDecoded", 0) >= decoded + 60;
      },
      60s))
      << "decoding stalled: " << stats.dump();

  // Input crosses the same link: every message, in order.
  std::vector<std::string> sent;
  // Thirty distinct messages, with x from 0.10 to 0.39. Comparing the whole vector then checks
  // both that every message arrived and that the order was kept.
  for (int i = 0; i < 30; ++i) {
    sent.push_back(R"({"kind":"mouse-move","x":0.)" + std::to_string(10 + i) + R"(,"y":0.5})");
    viewer.send({{"type", "send"}, {"text", sent.back()}});
  }
  ASSERT_TRUE(webrtctest::spinUntil(
      [&] { return seen.with([&] { return seen.inputs.size() >= sent.size(); }); }, 60s));
  EXPECT_EQ(seen.with([&] { return seen.inputs; }), sent);

  // The host counted what it resent (its figures are taken every report interval).
  std::optional<kestrune::StreamStats> streamStats;
  // The host refreshes its figures once per report interval, so three intervals give it room to
  // report a resent packet.
  EXPECT_TRUE(webrtctest::spinUntil(
      [&] {
        streamStats = host.streamStats();
        return streamStats && streamStats->retransmittedPackets > 0;
      },
      std::chrono::duration_cast<std::chrono::milliseconds>(
          kestrune::WebRTCHostRateControl::kReportInterval) *
          3));
  std::printf(
      "[figures] %s per mille UDP loss: %d frames decoded, %d NACKs, %d packets retransmitted, %d lost, %d "
      "freezes "
      "(%.2f s); host: target %lld kbit/s, sent %lld kbit/s, %.1f frames/s, rtt %lld ms, %llu resent\n",
      lossPerMille, stats.value("framesDecoded", 0), stats.value("nackCount", 0),
      stats.value("retransmittedPacketsReceived", 0), stats.value("packetsLost", 0),
      stats.value("freezeCount", 0), stats.value("totalFreezesDuration", 0.0),
      static_cast<long long>(streamStats ? streamStats->targetBps / 1000 : 0),
      static_cast<long long>(streamStats ? streamStats->sentBps / 1000 : 0),
      streamStats ? streamStats->framesPerSecond : 0.0,
      static_cast<long long>(streamStats ? streamStats->roundTripMs : -1),
      static_cast<unsigned long long>(streamStats ? streamStats->retransmittedPackets : 0));
  host.close();
  frames.reset();
}

}  // namespace

// WebRTC host without a remote peer: codec order, SDP and ICE-server rewriting, the codec shim,
// and a real webrtcbin pipeline driven through the host's own API.
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include <gst/gst.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "kestrune/media/appsrc_video_source.h"
#include "kestrune/media/webrtc_host.h"
#include "kestrune/media/webrtc_host_codecs.h"
#include "kestrune/media/webrtc_host_ice.h"
#include "kestrune/media/webrtc_host_sdp.h"
#include "kestrune/shims/codec_preferences_shim.h"
#include "webrtc_test_support.h"

using namespace std::chrono_literals;
using kestrune::CodecCapability;
using kestrune::HostError;
using kestrune::WebRTCHost;

namespace {

CodecCapability codec(std::string name, std::string profileLevelId = {}, int pt = 96) {
  CodecCapability c{std::move(name), pt, 90000, {}};
  if (!profileLevelId.empty()) c.parameters.push_back({"profile-level-id", profileLevelId});
  return c;
}

struct OrderCase {
  const char* what;
  std::vector<CodecCapability> input;
  std::vector<CodecCapability> expected;
};

TEST(PreferH264, OrdersConstrainedBaselineFirstAndKeepsEverything) {
  const auto vp8 = codec("VP8", {}, 100);
  const auto vp9 = codec("VP9", {}, 101);
  const auto av1 = codec("AV1", {}, 102);
  const auto cbA = codec("H264", "42e01f", 96);
  const auto cbB = codec("H264", "42e01f", 97);
  const auto high = codec("H264", "640c1f", 98);
  const auto upper = codec("H264", "42E01F", 99);
  const auto lowerName = codec("h264", "42e01f", 103);
  const auto noProfile = codec("H264", {}, 104);
  const std::vector<OrderCase> cases = {
      {"no H.264: unchanged", {vp8, vp9, av1}, {vp8, vp9, av1}},
      {"two 42e01f keep their order", {cbA, cbB}, {cbA, cbB}},
      {"640c1f moves after 42e01f", {high, cbA}, {cbA, high}},
      {"42E01F is not preferred", {upper, cbA}, {cbA, upper}},
      {"H.264 ahead of the rest, rest in order", {vp8, high, vp9, cbA}, {cbA, high, vp8, vp9}},
      {"name compared upper-cased", {vp8, lowerName}, {lowerName, vp8}},
      {"missing profile counts as not preferred", {noProfile, cbB}, {cbB, noProfile}},
      {"empty list", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(kestrune::preferH264(c.input), c.expected) << c.what;
}

TEST(OfferEdits, H264ProfileAtTheEncoderLevelAndOurTrackId) {
  struct Case {
    const char* what;
    std::string sdp;
    std::optional<uint8_t> level;
    std::string expected;
  };
  const std::string head = "v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96 97\r\n";
  const std::vector<Case> cases = {
      {"encoder level replaces the profile",
       head + "a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1;profile-level-id=42c028\r\n", 0x28,
       head + "a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1;profile-level-id=42e028\r\n"},
      {"without a known level the written one stays",
       head + "a=rtpmap:96 H264/90000\r\na=fmtp:96 profile-level-id=640c33;packetization-mode=1\r\n", std::nullopt,
       head + "a=rtpmap:96 H264/90000\r\na=fmtp:96 profile-level-id=42e033;packetization-mode=1\r\n"},
      {"fmtp without profile-level-id gets one",
       head + "a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\n", 0x32,
       head + "a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1;profile-level-id=42e032\r\n"},
      {"H.264 without fmtp gets a line", head + "a=rtpmap:96 H264/90000\r\na=mid:video0\r\n", 0x28,
       head +
           "a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1;level-asymmetry-allowed=1;"
           "profile-level-id=42e028\r\na=mid:video0\r\n"},
      {"repeated parameters keep their first value",
       head + "a=rtpmap:96 H264/90000\r\na=fmtp:96 level-asymmetry-allowed=1;profile-level-id=42c028;"
              "level-asymmetry-allowed=1\r\n",
       0x28, head + "a=rtpmap:96 H264/90000\r\na=fmtp:96 level-asymmetry-allowed=1;profile-level-id=42e028\r\n"},
      {"other codecs untouched",
       head + "a=rtpmap:97 VP8/90000\r\na=fmtp:97 profile-level-id=640c1f\r\n", 0x28,
       head + "a=rtpmap:97 VP8/90000\r\na=fmtp:97 profile-level-id=640c1f\r\n"},
      {"payload types are per m-line",
       "v=0\r\nm=video 9 X 96\r\na=rtpmap:96 VP8/90000\r\na=fmtp:96 profile-level-id=640c1f\r\n"
       "m=video 9 X 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 profile-level-id=640c1f\r\n",
       0x1f,
       "v=0\r\nm=video 9 X 96\r\na=rtpmap:96 VP8/90000\r\na=fmtp:96 profile-level-id=640c1f\r\n"
       "m=video 9 X 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 profile-level-id=42e01f\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kestrune::withConstrainedBaselineProfile(c.sdp, c.level), c.expected) << c.what;
  }
  EXPECT_EQ(kestrune::withTrackId("a=ssrc:1 msid:s webrtctransceiver0\r\na=ssrc:1 cname:x\r\n"
                                  "a=msid:s t0\r\na=msid:other t0\r\n",
                                  "s", "video"),
            "a=ssrc:1 msid:s video\r\na=ssrc:1 cname:x\r\na=msid:s video\r\na=msid:other t0\r\n");
  EXPECT_EQ(kestrune::levelOfProfileLevelId("42c028"), uint8_t{0x28});
  EXPECT_EQ(kestrune::levelOfProfileLevelId("42c02"), std::nullopt);
  EXPECT_EQ(kestrune::levelOfProfileLevelId("42c0zz"), std::nullopt);
}

// The level an offer names before the encoder has said which it uses: never below what x264 picks
// for the size (a lower one makes a decoder refuse the stream).
TEST(OfferEdits, LevelForFrameSize) {
  struct Case {
    int width, height;
    std::optional<uint8_t> level;
  };
  for (const Case& c : {Case{640, 480, 0x1f}, Case{1280, 720, 0x1f}, Case{1920, 1080, 0x28},
                        Case{1920, 1200, 0x32}, Case{2560, 1440, 0x32}, Case{3840, 2160, 0x33},
                        Case{5000, 16, 0x32}, Case{8192, 4320, std::nullopt}, Case{0, 1080, std::nullopt}}) {
    EXPECT_EQ(kestrune::levelIdcForFrame(c.width, c.height, 30), c.level) << c.width << "x" << c.height;
  }
}

TEST(IceServers, BecomeWebRTCBinUris) {
  using tolvek::IceServer;
  struct Case {
    const char* what;
    std::vector<IceServer> input;
    kestrune::WebRTCBinIceServers expected;
  };
  const std::vector<Case> cases = {
      {"none", {}, {}},
      {"stun with and without port, only the first kept",
       {{{"stun:stun.example.org:19302", "stun:other.example.org"}, {}, {}}},
       {"stun://stun.example.org:19302", {}, {"stun:other.example.org"}}},
      {"turn credentials are percent-encoded, transport kept",
       {{{"turn:turn.example.org:3478?transport=udp", "turns:turn.example.org?transport=tcp"},
         "1700000000:room/1",
         "a+b/c=="}},
       {std::nullopt,
        {"turn://1700000000%3Aroom%2F1:a%2Bb%2Fc%3D%3D@turn.example.org:3478?transport=udp",
         "turns://1700000000%3Aroom%2F1:a%2Bb%2Fc%3D%3D@turn.example.org:5349?transport=tcp"},
        {}}},
      {"IPv6 literal keeps its brackets", {{{"turn:[::1]"}, "u", "p"}}, {std::nullopt, {"turn://u:p@[::1]:3478"}, {}}},
      {"unknown schemes are skipped", {{{"http://x", "stuns:x:1"}, {}, {}}}, {std::nullopt, {}, {"http://x", "stuns:x:1"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(kestrune::toWebRTCBinIceServers(c.input), c.expected) << c.what;
}

class GstTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    webrtctest::app();
    gst_init(nullptr, nullptr);
  }
};

TEST_F(GstTest, CodecPreferencesShimSetsValidListsAndRejectsOthers) {
  GstElement* webrtc = gst_element_factory_make("webrtcbin", nullptr);
  ASSERT_NE(webrtc, nullptr);
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  g_signal_emit_by_name(webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr,
                        &transceiver);
  ASSERT_NE(transceiver, nullptr);

  struct Case {
    const char* what;
    const char* caps;  // nullptr: no caps at all
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"one H.264 entry", "application/x-rtp,media=video,encoding-name=H264,payload=96,clock-rate=90000", true},
      {"ordered list", "application/x-rtp,media=video,encoding-name=H264,payload=96,clock-rate=90000;"
                       "application/x-rtp,media=video,encoding-name=VP8,payload=97,clock-rate=90000", true},
      {"no caps", nullptr, false},
      {"empty caps", "EMPTY", false},
      {"not RTP", "video/x-h264", false},
      {"payload missing", "application/x-rtp,media=video,encoding-name=H264,clock-rate=90000", false},
      {"payload out of range", "application/x-rtp,media=video,encoding-name=H264,payload=300,clock-rate=90000",
       false},
  };
  for (const auto& c : cases) {
    GstCaps* caps = c.caps ? gst_caps_from_string(c.caps) : nullptr;
    GError* error = KTNSetCodecPreferences(transceiver, caps);
    EXPECT_EQ(error == nullptr, c.accepted) << c.what;
    if (error) g_error_free(error);
    if (c.accepted) {
      GstCaps* set = nullptr;
      g_object_get(transceiver, "codec-preferences", &set, nullptr);
      ASSERT_NE(set, nullptr) << c.what;
      EXPECT_TRUE(gst_caps_is_equal(set, caps)) << c.what;
      gst_caps_unref(set);
    }
    if (caps) gst_caps_unref(caps);
  }
  GError* error = KTNSetCodecPreferences(nullptr, nullptr);
  ASSERT_NE(error, nullptr);
  g_error_free(error);
  gst_object_unref(transceiver);
  gst_object_unref(webrtc);
}

// The source on a plain encoder chain: a key frame asked for downstream while no new frame comes
// (a still screen) is made from the last frame, pushed again; before any frame nothing happens.
TEST_F(GstTest, KeyFrameRequestOnAStillSourceRepeatsTheLastFrame) {
  GstElement* pipeline = gst_parse_launch(
      "appsrc name=src is-live=true format=time do-timestamp=true "
      "! x264enc name=encoder tune=zerolatency speed-preset=ultrafast key-int-max=1000 "
      "! fakesink name=sink signal-handoffs=true sync=false",
      nullptr);
  ASSERT_NE(pipeline, nullptr);
  GstElement* appsrc = gst_bin_get_by_name(GST_BIN(pipeline), "src");
  GstElement* encoder = gst_bin_get_by_name(GST_BIN(pipeline), "encoder");
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  struct Seen {
    std::mutex mutex;
    std::vector<bool> keyFrames;
  } seen;
  g_signal_connect(sink, "handoff", G_CALLBACK(+[](GstElement*, GstBuffer* buffer, GstPad*, gpointer data) {
                     auto* s = static_cast<Seen*>(data);
                     std::lock_guard lock(s->mutex);
                     s->keyFrames.push_back(!GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT));
                   }),
                   &seen);
  auto keyFrames = [&] {
    std::lock_guard lock(seen.mutex);
    return seen.keyFrames;
  };
  auto source = std::make_shared<kestrune::AppsrcVideoSource>();
  source->attach(appsrc, encoder);
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);

  source->repeatLastFrame();
  EXPECT_EQ(source->framesPushed(), 0u);

  std::vector<uint8_t> y(64 * 64, 80), u(32 * 32, 128), v(32 * 32, 128);
  kestrune::I420FrameView frame{64, 64, y.data(), u.data(), v.data(), 64, 32, 32, 1'000'000'000};
  source->pushFrame(frame);
  frame.timestampNs += 100'000'000;
  y.assign(y.size(), 120);
  source->pushFrame(frame);
  ASSERT_TRUE(webrtctest::spinUntil([&] { return keyFrames().size() == 2; }, 10s));
  EXPECT_EQ(keyFrames(), (std::vector<bool>{true, false}));

  gst_element_send_event(sink, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
  ASSERT_TRUE(webrtctest::spinUntil([&] { return keyFrames().size() == 3; }, 10s))
      << "no frame for the key frame asked for";
  EXPECT_TRUE(keyFrames().back());
  EXPECT_EQ(source->framesPushed(), 3u);

  source->detach();
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(encoder);
  gst_object_unref(appsrc);
  gst_object_unref(pipeline);
}

TEST_F(GstTest, WithoutConnectionOperationsFailOrDoNothing) {
  WebRTCHost host;
  EXPECT_FALSE(host.hasConnection());
  auto offer = QCoro::waitFor(host.createOffer());
  ASSERT_FALSE(offer.ok());
  EXPECT_EQ(offer.failure().error, HostError::noPeerConnection);
  auto answer = QCoro::waitFor(host.setRemoteAnswer("v=0\r\n"));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.failure().error, HostError::noPeerConnection);
  QCoro::waitFor(host.addRemoteIce("candidate:1 1 UDP 1 127.0.0.1 9 typ host", std::nullopt, std::nullopt));
  host.sendHostMessage(tolvek::host::Clipboard{"nobody listens"});
  host.close();
  // Frames without a pipeline are dropped, not queued.
  webrtctest::SyntheticFrames(host.videoSource(), 64, 64);
  EXPECT_EQ(host.videoSource()->framesPushed(), 0u);
}

// A connection with frames flowing but no remote peer.
class HostPipelineTest : public GstTest {
 protected:
  void SetUp() override {
    WebRTCHost::warmUp();
    host_.setOnLocalIce([this](kestrune::IceCandidate c) {
      std::lock_guard lock(mutex_);
      candidates_.push_back(std::move(c));
    });
    host_.setOnChannelOpen([this] {
      std::lock_guard lock(mutex_);
      ++opens_;
    });
  }
  std::vector<kestrune::IceCandidate> candidates() {
    std::lock_guard lock(mutex_);
    return candidates_;
  }

  std::mutex mutex_;
  std::vector<kestrune::IceCandidate> candidates_;
  int opens_ = 0;
  // Last, so it is destroyed first: its callbacks can run until its pipeline has stopped.
  WebRTCHost host_;
};

TEST_F(HostPipelineTest, FullHdOfferIsConstrainedBaselineWithStreamIdsAndInputChannel) {
  ASSERT_TRUE(host_.createConnection({}).ok());
  webrtctest::SyntheticFrames frames(host_.videoSource(), 1920, 1080);
  auto offer = QCoro::waitFor(host_.createOffer());
  ASSERT_TRUE(offer.ok()) << offer.failure().description;
  const std::string& sdp = offer.value();
  // 1080p needs level 4.0: the offer says constrained baseline at that level, not 42e01f.
  EXPECT_NE(sdp.find("profile-level-id=42e028"), std::string::npos) << sdp;
  EXPECT_NE(sdp.find("packetization-mode=1"), std::string::npos) << sdp;
  EXPECT_NE(sdp.find("a=rtpmap:96 H264/90000"), std::string::npos) << sdp;
  EXPECT_NE(sdp.find("a=sendonly"), std::string::npos) << sdp;
  // Track "video" in stream "quillmar-rdp".
  EXPECT_NE(sdp.find(" msid:quillmar-rdp video\r\n"), std::string::npos) << sdp;
  EXPECT_EQ(sdp.find("level-asymmetry-allowed=1;", sdp.find("level-asymmetry-allowed=1") + 1), std::string::npos)
      << "fmtp parameters repeated: " << sdp;
  EXPECT_NE(sdp.find("a=group:BUNDLE video0 application1"), std::string::npos) << sdp;
  EXPECT_NE(sdp.find("m=application"), std::string::npos) << sdp;

  // Candidates carry their m-line's mid; the loopback switch is off here.
  ASSERT_TRUE(webrtctest::spinUntil([&] { return !candidates().empty(); }, 10s));
  for (const auto& c : candidates()) {
    EXPECT_EQ(c.sdpMid, std::optional<std::string>("video0")) << c.candidate;
    EXPECT_EQ(c.candidate.rfind("candidate:", 0), 0u) << c.candidate;
  }
  // Still connecting: nothing is sent and nothing breaks.
  host_.sendHostMessage(tolvek::host::Clipboard{"too early"});
  EXPECT_EQ(opens_, 0);
}

TEST_F(HostPipelineTest, OfferWithoutAnyFrameStillNamesStreamTrackAndSsrc) {
  // The stream id no longer waits for the first encoded frame: the SSRC is chosen up front.
  ASSERT_TRUE(host_.createConnection({}).ok());
  auto offer = QCoro::waitFor(host_.createOffer());
  ASSERT_TRUE(offer.ok()) << offer.failure().description;
  const std::string& sdp = offer.value();
  EXPECT_NE(sdp.find("profile-level-id=42e01f"), std::string::npos) << sdp;
  const size_t ssrc = sdp.find("a=ssrc:");
  ASSERT_NE(ssrc, std::string::npos) << sdp;
  EXPECT_NE(sdp.find(" msid:quillmar-rdp video\r\n", ssrc), std::string::npos) << sdp;
  EXPECT_EQ(sdp.find("a=ssrc:", sdp.find("cname:", ssrc)), std::string::npos) << "SSRC lines repeated: " << sdp;
}

TEST_F(HostPipelineTest, OfferLevelFollowsTheAnnouncedSizeBeforeAnyFrame) {
  ASSERT_TRUE(host_.createConnection({}).ok());
  host_.videoSource()->expectFrames(1920, 1080);
  auto offer = QCoro::waitFor(host_.createOffer());
  ASSERT_TRUE(offer.ok()) << offer.failure().description;
  EXPECT_NE(offer.value().find("profile-level-id=42e028"), std::string::npos) << offer.value();
  // A new connection forgets it.
  ASSERT_TRUE(host_.createConnection({}).ok());
  EXPECT_EQ(host_.videoSource()->frameSize(), (std::pair{0, 0}));
}

TEST_F(HostPipelineTest, LoopbackSwitchAddsA127Candidate) {
  struct Case {
    const char* value;
    bool expectLoopback;
  };
  for (const Case& c : {Case{"1", true}, Case{"0", false}}) {
    setenv("KTN_ICE_LOOPBACK", c.value, 1);
    ASSERT_TRUE(host_.createConnection({}).ok());
    webrtctest::SyntheticFrames frames(host_.videoSource(), 320, 240);
    ASSERT_TRUE(QCoro::waitFor(host_.createOffer()).ok());
    auto loopback = [&] {
      for (const auto& cand : candidates()) {
        if (cand.candidate.find(" 127.0.0.1 ") != std::string::npos) return true;
      }
      return false;
    };
    // Gathering ends within a second on a machine without STUN servers.
    webrtctest::spinUntil(loopback, 3s);
    EXPECT_EQ(loopback(), c.expectLoopback) << "KTN_ICE_LOOPBACK=" << c.value;
    host_.close();
    std::lock_guard lock(mutex_);
    candidates_.clear();
  }
  unsetenv("KTN_ICE_LOOPBACK");
}

TEST_F(HostPipelineTest, RejectedAnswerAndCandidatesAreReported) {
  ASSERT_TRUE(host_.createConnection({}).ok());
  webrtctest::SyntheticFrames frames(host_.videoSource(), 320, 240);
  ASSERT_TRUE(QCoro::waitFor(host_.createOffer()).ok());
  auto garbage = QCoro::waitFor(host_.setRemoteAnswer("not sdp at all"));
  ASSERT_FALSE(garbage.ok());
  EXPECT_EQ(garbage.failure().error, HostError::libraryError);
  auto wrongSession = QCoro::waitFor(host_.setRemoteAnswer("v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"));
  ASSERT_FALSE(wrongSession.ok());
  EXPECT_EQ(wrongSession.failure().error, HostError::libraryError);
  // Nonsense candidates and a missing index are ignored.
  QCoro::waitFor(host_.addRemoteIce("garbage", std::nullopt, std::nullopt));
  QCoro::waitFor(host_.addRemoteIce("candidate:1 1 UDP 2122252543 127.0.0.1 40000 typ host", "video0", 0));
  EXPECT_TRUE(host_.hasConnection());
}

TEST_F(HostPipelineTest, CloseWhileFramesFlowLeavesNoThreadsBehind) {
  // GStreamer keeps a few process-wide threads (the system clock, idle pool threads that exit
  // after 15 s): connections must not add to them, however many come and go.
  auto cycle = [&] {
    ASSERT_TRUE(host_.createConnection({}).ok());
    webrtctest::SyntheticFrames frames(host_.videoSource(), 640, 480);
    ASSERT_TRUE(QCoro::waitFor(host_.createOffer()).ok());
    webrtctest::spinUntil([] { return false; }, 300ms);
    EXPECT_GT(host_.videoSource()->framesPushed(), 0u);
    host_.close();
    EXPECT_FALSE(host_.hasConnection());
    const uint64_t pushed = host_.videoSource()->framesPushed();
    webrtctest::spinUntil([] { return false; }, 100ms);
    EXPECT_EQ(host_.videoSource()->framesPushed(), pushed) << "frames still reach a closed pipeline";
  };
  cycle();
  const int afterFirst = webrtctest::threadCount();
  for (int i = 0; i < 3; ++i) cycle();
  EXPECT_LE(webrtctest::threadCount(), afterFirst) << webrtctest::threadNames();
}

}  // namespace

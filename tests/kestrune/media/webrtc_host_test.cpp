// WebRTC host without a remote peer: codec order, SDP and ICE-server rewriting, the codec shim,
// and a real webrtcbin pipeline driven through the host's own API.
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include <gst/gst.h>
#include <gst/rtp/gstrtphdrext.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

#include <array>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kestrune/media/appsrc_video_source.h"
#include "kestrune/media/playout_delay_header_extension.h"
#include "kestrune/media/webrtc_host.h"
#include "kestrune/media/webrtc_host_codecs.h"
#include "kestrune/media/webrtc_host_ice.h"
#include "kestrune/media/webrtc_host_sdp.h"
#include "kestrune/shims/codec_preferences_shim.h"
#include "webrtc_test_support.h"

using namespace std::chrono_literals;
using kestrune::CodecCapability;
using kestrune::HostError;
using kestrune::PlayoutDelayHeaderExtension;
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
      {"empty parameters and a trailing separator stay",
       head + "a=rtpmap:96 H264/90000\r\na=fmtp:96 profile-level-id=42c028;;x=1;;\r\n", std::nullopt,
       head + "a=rtpmap:96 H264/90000\r\na=fmtp:96 profile-level-id=42e028;;x=1;;\r\n"},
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

TEST(AnswerReading, PlayoutDelayExtmapAcceptedForWhatWeSend) {
  const std::string uri = PlayoutDelayHeaderExtension::kUri;
  const std::string video = "v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:video0\r\n";
  const std::string data = "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n";
  struct Case {
    const char* what;
    std::string sdp;
    std::optional<unsigned> expected;
  };
  const std::vector<Case> cases = {
      {"kept under the offered id", video + "a=extmap:1 " + uri + "\r\n" + data, 1u},
      {"among other extensions",
       video + "a=extmap:2 urn:ietf:params:rtp-hdrext:toffset\r\na=extmap:3 " + uri + "\r\na=extmap:4 " +
           uri + "-not\r\n" + data,
       3u},
      {"recvonly and sendrecv accept it", video + "a=extmap:5/recvonly " + uri + "\r\n", 5u},
      {"sendrecv", video + "a=extmap:6/sendrecv " + uri + "\r\n", 6u},
      {"two-byte id", video + "a=extmap:200 " + uri + "\r\n", 200u},
      {"attributes after the uri", video + "a=extmap:7 " + uri + " x=1\r\n", 7u},
      {"bare line feeds", "v=0\nm=video 9 UDP/TLS/RTP/SAVPF 96\na=extmap:1 " + uri + "\n", 1u},
      {"absent", video + "a=extmap:2 urn:ietf:params:rtp-hdrext:toffset\r\n" + data, std::nullopt},
      {"a longer uri is another extension", video + "a=extmap:1 " + uri + "-v2\r\n", std::nullopt},
      {"answerer would only send it", video + "a=extmap:1/sendonly " + uri + "\r\n", std::nullopt},
      {"inactive", video + "a=extmap:1/inactive " + uri + "\r\n", std::nullopt},
      {"unknown direction", video + "a=extmap:1/sideways " + uri + "\r\n", std::nullopt},
      {"reserved id 15", video + "a=extmap:15 " + uri + "\r\n", std::nullopt},
      {"id 0", video + "a=extmap:0 " + uri + "\r\n", std::nullopt},
      {"id beyond 255", video + "a=extmap:256 " + uri + "\r\n", std::nullopt},
      {"id not a number", video + "a=extmap:x1 " + uri + "\r\n", std::nullopt},
      {"only in another section", video + data + "a=extmap:1 " + uri + "\r\n", std::nullopt},
      {"at session level", "v=0\r\na=extmap:1 " + uri + "\r\n" + video, std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(kestrune::acceptedExtmapId(c.sdp, uri), c.expected) << c.what;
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

// The extension as a payloader meets it: found by its URI, one or two-byte header, 3 bytes.
TEST_F(GstTest, PlayoutDelayExtensionWritesMinAndMaxIn10MsUnits) {
  PlayoutDelayHeaderExtension::registerOnce();
  GstRTPHeaderExtension* found = gst_rtp_header_extension_create_from_uri(PlayoutDelayHeaderExtension::kUri);
  ASSERT_NE(found, nullptr) << "no element factory for the playout-delay URI";
  EXPECT_STREQ(gst_rtp_header_extension_get_uri(found), PlayoutDelayHeaderExtension::kUri);
  GstBuffer* input = gst_buffer_new();
  EXPECT_EQ(gst_rtp_header_extension_get_max_size(found, input), 3u);
  gst_buffer_unref(input);
  EXPECT_EQ(gst_rtp_header_extension_get_supported_flags(found),
            GST_RTP_HEADER_EXTENSION_ONE_BYTE | GST_RTP_HEADER_EXTENSION_TWO_BYTE);
  gst_object_unref(found);

  struct Case {
    unsigned minMs;
    unsigned maxMs;
    std::array<uint8_t, 3> bytes;
  };
  const std::vector<Case> cases = {
      {0, 0, {0x00, 0x00, 0x00}},      // render at once
      {100, 200, {0x00, 0xa0, 0x14}},  // 10 and 20 units
      {0, 40950, {0x00, 0x0f, 0xff}},  // the largest maximum
      {40950, 40950, {0xff, 0xff, 0xff}},
      {1230, 2570, {0x07, 0xb1, 0x01}},    // 123 and 257: the nibble shared by both
      {19, 99, {0x00, 0x10, 0x09}},        // rounded down to 10 ms
      {50000, 90000, {0xff, 0xff, 0xff}},  // capped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.minMs << "-" << c.maxMs << " ms");
    EXPECT_EQ(PlayoutDelayHeaderExtension::encode(c.minMs, c.maxMs), c.bytes);
    GstRTPHeaderExtension* ext = PlayoutDelayHeaderExtension::create(9, c.minMs, c.maxMs);
    EXPECT_EQ(gst_rtp_header_extension_get_id(ext), 9u);
    std::array<uint8_t, 5> data{0xee, 0xee, 0xee, 0xee, 0xee};
    GstBuffer* output = gst_buffer_new();
    EXPECT_EQ(gst_rtp_header_extension_write(ext, output, GST_RTP_HEADER_EXTENSION_ONE_BYTE, output, data.data(),
                                             data.size()),
              3);
    EXPECT_EQ((std::array<uint8_t, 3>{data[0], data[1], data[2]}), c.bytes);
    EXPECT_EQ(data[3], 0xee) << "wrote past its 3 bytes";
    // Too little room: an error, nothing written.
    std::array<uint8_t, 2> small{0xee, 0xee};
    EXPECT_LT(gst_rtp_header_extension_write(ext, output, GST_RTP_HEADER_EXTENSION_ONE_BYTE, output, small.data(),
                                             small.size()),
              0);
    EXPECT_EQ(small, (std::array<uint8_t, 2>{0xee, 0xee}));
    // A depayloader that meets it takes the full form and refuses a short one.
    EXPECT_TRUE(gst_rtp_header_extension_read(ext, GST_RTP_HEADER_EXTENSION_ONE_BYTE, data.data(), 3, output));
    EXPECT_FALSE(gst_rtp_header_extension_read(ext, GST_RTP_HEADER_EXTENSION_ONE_BYTE, data.data(), 2, output));
    gst_buffer_unref(output);
    gst_object_unref(ext);
  }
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

  // Several times over: the repeated frame racing ahead of the request would come out as a delta.
  for (size_t request = 1; request <= 10; ++request) {
    SCOPED_TRACE(::testing::Message() << "request " << request);
    // Requests closer together than this are not answered (see the throttle's test below).
    webrtctest::spinUntil(
        [] { return false; },
        std::chrono::milliseconds(kestrune::AppsrcVideoSource::kKeyFrameIntervalNs / 1'000'000 + 10));
    gst_element_send_event(sink, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
    ASSERT_TRUE(webrtctest::spinUntil([&] { return keyFrames().size() == 2 + request; }, 10s))
        << "no frame for the key frame asked for";
    EXPECT_TRUE(keyFrames().back());
    EXPECT_EQ(source->framesPushed(), 2 + request);
  }

  source->detach();
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(encoder);
  gst_object_unref(appsrc);
  gst_object_unref(pipeline);
}

// On a lossy path every lost key frame asks for the next: a few a second are answered, no more.
TEST(AppsrcVideoSource, AnswersKeyFrameRequestsAtMostAFewTimesASecond) {
  constexpr int64_t ms = 1'000'000;
  struct Case {
    int64_t atNs;
    bool admitted;
  };
  const Case cases[] = {{1000 * ms, true}, {1001 * ms, false}, {1299 * ms, false},
                        {1300 * ms, true}, {1310 * ms, false}, {5000 * ms, true}};
  kestrune::AppsrcVideoSource source;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "at " << c.atNs / ms << " ms");
    EXPECT_EQ(source.admitKeyFrameRequest(c.atNs), c.admitted);
  }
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

  // Lost packets are asked for again (NACK) and resent on their own payload type (RTX); every
  // packet is numbered for the viewer's transport-wide congestion feedback.
  for (const char* line :
       {"a=rtcp-fb:96 nack\r\n", "a=rtcp-fb:96 nack pli\r\n", "a=rtcp-fb:96 transport-cc\r\n",
        " rtx/90000\r\n", " apt=96\r\n", "a=ssrc-group:FID ",
        "a=extmap:2 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01\r\n"}) {
    EXPECT_NE(sdp.find(line), std::string::npos) << line << " missing: " << sdp;
  }
  EXPECT_EQ(host_.transportCcExtensionId(), std::optional<unsigned>(2));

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
  // Each SSRC (the video's, and its retransmissions') is described once.
  std::set<std::string> described;
  for (size_t at = sdp.find("a=ssrc:"); at != std::string::npos; at = sdp.find("a=ssrc:", at + 1)) {
    const std::string line = sdp.substr(at, sdp.find('\r', at) - at);
    EXPECT_TRUE(described.insert(line).second) << "SSRC line repeated: " << line << "\n" << sdp;
  }
  EXPECT_EQ(described.size(), 4u) << "msid and cname of the video and of its retransmissions: " << sdp;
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

// "a=extmap:" lines of the first video section, as id -> uri (every id must be unique).
std::vector<std::pair<unsigned, std::string>> videoExtmaps(const std::string& sdp) {
  std::vector<std::pair<unsigned, std::string>> found;
  const size_t video = sdp.find("m=video ");
  const size_t end = sdp.find("\r\nm=", video);
  for (size_t at = sdp.find("a=extmap:", video); at < end; at = sdp.find("a=extmap:", at + 1)) {
    const std::string line = sdp.substr(at + 9, sdp.find("\r\n", at) - at - 9);
    const std::string uri = line.substr(line.find(' ') + 1);
    found.emplace_back(static_cast<unsigned>(std::stoul(line)), uri.substr(0, uri.find(' ')));
  }
  return found;
}

// The answer a receive-only peer would give, made from our own offer; `extmap` replaces the
// playout-delay line (empty: dropped).
std::string answerFor(std::string sdp, const std::string& extmap) {
  auto replace = [&sdp](const std::string& from, const std::string& to) {
    for (size_t at = sdp.find(from); at != std::string::npos; at = sdp.find(from, at + to.size())) {
      sdp.replace(at, from.size(), to);
    }
  };
  replace("a=sendonly", "a=recvonly");
  replace("a=setup:actpass", "a=setup:active");
  const size_t at = sdp.find("a=extmap:");
  if (at != std::string::npos) sdp.replace(at, sdp.find("\r\n", at) + 2 - at, extmap);
  return sdp;
}

TEST_F(HostPipelineTest, OfferAsksForPlayoutDelayAndTheAnswerDecidesWhetherItStays) {
  const std::string uri = PlayoutDelayHeaderExtension::kUri;
  struct Case {
    const char* what;
    std::string extmap;  // the answer's playout-delay line
    std::optional<unsigned> expected;
  };
  const std::vector<Case> cases = {
      {"accepted", "a=extmap:1 " + uri + "\r\n", 1u},
      {"accepted as recvonly", "a=extmap:1/recvonly " + uri + "\r\n", 1u},
      {"moved to another id", "a=extmap:12 " + uri + "\r\n", 12u},
      {"left out", "", std::nullopt},
      {"inactive", "a=extmap:1/inactive " + uri + "\r\n", std::nullopt},
      {"its id given to another extension", "a=extmap:1 urn:ietf:params:rtp-hdrext:toffset\r\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(host_.createConnection({}).ok());
    webrtctest::SyntheticFrames frames(host_.videoSource(), 320, 240);
    auto offer = QCoro::waitFor(host_.createOffer());
    ASSERT_TRUE(offer.ok()) << offer.failure().description;
    const auto extmaps = videoExtmaps(offer.value());
    std::set<unsigned> ids;
    unsigned offered = 0;
    for (const auto& [id, u] : extmaps) {
      EXPECT_TRUE(ids.insert(id).second) << "extension id " << id << " used twice: " << offer.value();
      if (u == uri) offered = id;
    }
    ASSERT_NE(offered, 0u) << "no playout-delay extmap in the video section: " << offer.value();
    EXPECT_TRUE(offered >= 1 && offered <= 14) << offered;  // the one-byte header form
    EXPECT_EQ(offer.value().find("a=extmap:", offer.value().find("m=application")), std::string::npos)
        << offer.value();
    EXPECT_EQ(host_.playoutDelayExtensionId(), std::optional<unsigned>(offered));

    auto applied = QCoro::waitFor(host_.setRemoteAnswer(answerFor(offer.value(), c.extmap)));
    ASSERT_TRUE(applied.ok()) << applied.failure().description;
    EXPECT_EQ(host_.playoutDelayExtensionId(), c.expected);
    host_.close();
    EXPECT_EQ(host_.playoutDelayExtensionId(), std::nullopt);
  }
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

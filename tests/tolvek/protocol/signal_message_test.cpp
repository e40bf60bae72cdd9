/*
 * Tests the JSON codec for SignalMessage in four ways. A table of input texts must each decode to
 * a given message or be refused. Each kind of message must encode to exact text. SDP slashes are
 * written as \/ and read back unchanged. A set of messages must survive encode-then-decode.
 * Decoding returns a result with ok() and error() whose value is the message variant.
 */
#include "tolvek/protocol/signal_message.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tolvek/protocol/codec_cases.h"

namespace tolvek {
namespace {

// The table covers these rules: a tag must match exactly, with no case change and no trailing
// space. Keys may come in any order. Unknown keys such as a stray role or sdp are ignored. A
// required string that is missing, null or a number is refused. Anything but one whole JSON object
// is refused, including an array, a bare string, empty text or bytes after the object.
TEST(SignalMessageTest, DecodesOrRejects) {
  // Each case is a name, the input text and the expected message, with std::nullopt meaning the
  // text must be refused.
  const std::vector<testing::DecodeCase<SignalMessage>> cases = {
      {"waiting", R"({"type":"waiting"})", signal::Waiting{}},
      {"reset", R"({"type":"reset"})", signal::Reset{}},
      {"waiting ignores a role", R"({"type":"waiting","role":"viewer"})", signal::Waiting{}},
      {"peer joined", R"({"type":"peer-joined","role":"viewer"})", signal::PeerJoined{"viewer"}},
      {"peer left with any role", R"({"role":"","type":"peer-left"})", signal::PeerLeft{""}},
      {"peer joined without role", R"({"type":"peer-joined"})", std::nullopt},
      {"peer joined with numeric role", R"({"type":"peer-joined","role":1})", std::nullopt},
      {"offer", R"({"type":"offer","sdp":"v=0"})", signal::Offer{"v=0"}},
      {"answer keys in any order", R"({"sdp":"v=0","type":"answer"})", signal::Answer{"v=0"}},
      {"offer without sdp", R"({"type":"offer"})", std::nullopt},
      {"offer with null sdp", R"({"type":"offer","sdp":null})", std::nullopt},
      {"capitalised tag", R"({"type":"Offer","sdp":"v=0"})", std::nullopt},
      {"tag with space", R"({"type":"offer ","sdp":"v=0"})", std::nullopt},
      {"unknown tag", R"({"type":"bye"})", std::nullopt},
      {"no type", R"({"sdp":"v=0"})", std::nullopt},
      {"numeric type", R"({"type":3})", std::nullopt},
      {"array", R"([{"type":"waiting"}])", std::nullopt},
      {"string", R"("waiting")", std::nullopt},
      {"empty text", "", std::nullopt},
      {"trailing garbage", R"({"type":"waiting"}x)", std::nullopt},
      {"ice with only candidate", R"({"type":"ice","candidate":"candidate:1"})",
       signal::Ice{"candidate:1", std::nullopt, std::nullopt}},
      {"ice with nulls", R"({"type":"ice","candidate":"c","sdpMid":null,"sdpMLineIndex":null})",
       signal::Ice{"c", std::nullopt, std::nullopt}},
      {"ice ignores sdp key", R"({"type":"ice","candidate":"c","sdpMid":"0","sdpMLineIndex":0,"sdp":"x"})",
       signal::Ice{"c", "0", 0}},
      {"ice index at int32 max", R"({"type":"ice","candidate":"c","sdpMLineIndex":2147483647})",
       signal::Ice{"c", std::nullopt, 2147483647}},
      {"ice index at int32 min", R"({"type":"ice","candidate":"c","sdpMLineIndex":-2147483648})",
       signal::Ice{"c", std::nullopt, INT32_MIN}},
      {"ice index above int32", R"({"type":"ice","candidate":"c","sdpMLineIndex":2147483648})", std::nullopt},
      {"ice index 2^32", R"({"type":"ice","candidate":"c","sdpMLineIndex":4294967296})", std::nullopt},
      {"ice index below int32", R"({"type":"ice","candidate":"c","sdpMLineIndex":-2147483649})",
       std::nullopt},
      {"ice fractional index", R"({"type":"ice","candidate":"c","sdpMLineIndex":1.5})", std::nullopt},
      // Only JSON integers count as integral: a float literal is refused even when whole.
      {"ice index written as 0.0", R"({"type":"ice","candidate":"c","sdpMLineIndex":0.0})", std::nullopt},
      {"ice index as string", R"({"type":"ice","candidate":"c","sdpMLineIndex":"0"})", std::nullopt},
      {"ice numeric mid", R"({"type":"ice","candidate":"c","sdpMid":0})", std::nullopt},
      {"ice without candidate", R"({"type":"ice","sdpMid":"0"})", std::nullopt},
      {"escaped slash", R"({"type":"offer","sdp":"a=rtpmap:96 H264\/90000"})",
       signal::Offer{"a=rtpmap:96 H264/90000"}},
  };
  // The whole table goes to the shared helper together with the decoder under test, so adding a
  // case needs only a new row above.
  testing::expectDecodes(cases, decodeSignalMessage);
}

// Each message is compared with exact text, so key order, escaping and null output all matter, not
// just decodability.
TEST(SignalMessageTest, EncodesExactText) {
  // In every case "type" comes first and the payload keys follow in a fixed order. CR and LF in an
  // sdp come out as \r and \n escapes, while non-ASCII text such as the Japanese offer stays as
  // raw UTF-8.
  const std::vector<std::pair<SignalMessage, std::string>> cases = {
      {signal::Waiting{}, R"({"type":"waiting"})"},
      {signal::Reset{}, R"({"type":"reset"})"},
      {signal::PeerJoined{"host"}, R"({"type":"peer-joined","role":"host"})"},
      {signal::PeerLeft{"viewer"}, R"({"type":"peer-left","role":"viewer"})"},
      {signal::Answer{"v=0\r\n"}, R"({"type":"answer","sdp":"v=0\r\n"})"},
      {signal::Ice{"c", std::nullopt, std::nullopt},
       R"({"type":"ice","candidate":"c","sdpMid":null,"sdpMLineIndex":null})"},
      {signal::Ice{"c", "video0", 1},
       R"({"type":"ice","candidate":"c","sdpMid":"video0","sdpMLineIndex":1})"},
      {signal::Offer{"s=日本"}, "{\"type\":\"offer\",\"sdp\":\"s=日本\"}"},
  };
  // The structured binding gives each pair's message and its expected text for a plain string
  // comparison.
  for (const auto& [message, text] : cases) EXPECT_EQ(encodeSignalMessage(message), text);
}

// Checks that the encoder escapes slashes inside real-looking SDP and that decoding restores the
// original bytes.
TEST(SignalMessageTest, SdpSlashesAreEscapedAndReadBackIdentical) {
  // This SDP has slashes in the m= line and in the rtpmap, plus CRLF line ends, so both escaping
  // paths are exercised.
  const std::string sdp =
      "v=0\r\no=- 4611731400430051336 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
      "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=rtpmap:96 H264/90000\r\n"
      "a=fmtp:96 packetization-mode=1;profile-level-id=42e01f\r\na=fingerprint:sha-256 AB:CD\r\n";
  const std::string text = encodeSignalMessage(signal::Offer{sdp});
  EXPECT_NE(text.find(R"(UDP\/TLS\/RTP\/SAVPF)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"(H264\/90000)"), std::string::npos) << text;
  // "P/T" only appears where the slash in UDP/TLS was left bare. An escaped encoding contains
  // "P\/T" instead, so find must fail.
  EXPECT_EQ(text.find("P/T"), std::string::npos) << "an unescaped slash: " << text;

  // Decoding the encoder's own output must succeed, and the offer's sdp must equal the input byte
  // for byte.
  auto decoded = decodeSignalMessage(text);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(std::get<signal::Offer>(*decoded).sdp, sdp);
}

// Decoding fills a missing sdpMid and sdpMLineIndex with nothing. Encoding then writes both back
// as explicit nulls, and also moves "type" ahead of "candidate".
TEST(SignalMessageTest, IceWithOnlyCandidateReencodesWithFourKeys) {
  auto decoded =
      decodeSignalMessage(R"({"candidate":"candidate:0 1 UDP 1 127.0.0.1 9 typ host","type":"ice"})");
  ASSERT_TRUE(decoded.ok());
  // The expected text has all four keys, even though the input had only two.
  EXPECT_EQ(
      encodeSignalMessage(*decoded),
      R"({"type":"ice","candidate":"candidate:0 1 UDP 1 127.0.0.1 9 typ host","sdpMid":null,"sdpMLineIndex":null})");
}

// Every message here must come back equal after encoding and decoding.
TEST(SignalMessageTest, EveryCaseRoundTrips) {
  // The messages include quotes, a backslash, a tab, a control byte \x01, a slash, ü, a negative
  // line index, a slash in sdpMid and an empty candidate, which probe the escaper's edge cases.
  const std::vector<SignalMessage> messages = {
      signal::Waiting{},
      signal::PeerJoined{"viewer"},
      signal::PeerLeft{"host"},
      signal::Offer{"v=0\r\na=rtpmap:111 opus/48000/2\r\n"},
      signal::Answer{"v=0\r\n\"quoted\" \\ back\tslash/ \x01 ü"},
      signal::Ice{"candidate:1 1 udp 2122260223 127.0.0.1 54321 typ host", "0", 0},
      signal::Ice{"candidate:2", std::nullopt, -7},
      signal::Ice{"candidate:3", "a/b", std::nullopt},
      signal::Ice{"", std::nullopt, std::nullopt},
      signal::Reset{},
  };
  // The helper is given both directions of the codec and checks each message in the list.
  testing::expectRoundTrips(messages, encodeSignalMessage, decodeSignalMessage);
}

}  // namespace
}  // namespace tolvek

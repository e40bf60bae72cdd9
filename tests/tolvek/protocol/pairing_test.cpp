/*
 * Tests PairingPayload and the Pairing helpers around it. The session id is derived from the
 * secret alone; it feeds both the display-name fallback and the relay URLs. The record has two
 * JSON forms: qrString, with sorted keys and plain slashes, and an encodeJson/decodeJson pair with
 * fixed key order and escaped slashes. parse() is the strict reader of QR text, checking version,
 * secret and URL, while decodeJson checks only key types. The URL builders turn the base URL into
 * per-session signaling and TURN-credential URLs.
 */
#include "tolvek/protocol/pairing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tolvek/protocol/codec_cases.h"

namespace tolvek {
namespace {

constexpr const char* kSecret = "q3Jx9_Lm-2TzVb8wKcY0Ea";
// printf '%s' 'ktn1:q3Jx9_Lm-2TzVb8wKcY0Ea' | sha256sum | cut -c1-32
constexpr const char* kSessionId = "e5ad7772b7f449ea412a6c42a387367a";

// The id is the first 32 hex characters, i.e. 16 bytes, of SHA-256 over derivationPrefix followed
// by the secret, as the command above shows. A non-ASCII secret is hashed as its UTF-8 bytes, and
// an empty secret still hashes the prefix.
TEST(PairingTest, SessionIdMatchesKnownAnswers) {
  EXPECT_EQ(Pairing::deriveSessionId(kSecret), kSessionId);
  EXPECT_EQ(Pairing::deriveSessionId(""), "289a1b67ed7b62463480d6592d23302d");
  EXPECT_EQ(Pairing::deriveSessionId("h\xC3\xA9llo"), "533e2c4bf0a82c52ae078ee8c924435e");
}

TEST(PairingTest, SessionIdIsStableHexAndDependsOnlyOnTheSecret) {
  const std::string id = Pairing::deriveSessionId(kSecret);
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(Pairing::deriveSessionId("q3Jx9_Lm-2TzVb8wKcY0Eb"), id);
  // The URL and the name do not enter the derivation, so sessionId() equals deriveSessionId of the
  // secret whatever else the payload holds.
  EXPECT_EQ(PairingPayload("wss://a.example", kSecret).sessionId(), id);
  EXPECT_EQ(PairingPayload("ws://b.example:8080", kSecret, "Desk").sessionId(), id);
}

// 22 unpadded base64url characters is exactly the length for 16 bytes: 128 bits need 21⅓ six-bit
// characters, rounded up to 22. By the same count, 15 bytes would give 20 characters and 17 bytes
// 23.
TEST(PairingTest, GeneratedSecretsAreUnpaddedBase64Url) {
  const std::string a = Pairing::generateSecret();
  const std::string b = Pairing::generateSecret();
  for (const std::string& s : {a, b}) {
    EXPECT_EQ(s.size(), 22u);
    EXPECT_EQ(s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << s;
  }
  EXPECT_NE(a, b);
}

TEST(PairingTest, ConstructorSetsCurrentVersion) {
  const PairingPayload payload("wss://relay.example", "s", "n");
  EXPECT_EQ(payload.v, 1);
  EXPECT_EQ(Pairing::currentVersion, 1);
  EXPECT_EQ(Pairing::derivationPrefix, "ktn1:");
}

// A missing or an empty name falls back to fixed text followed by the first six hex characters of
// the session id in parentheses; kSessionId starts with "e5ad77".
TEST(PairingTest, DisplayNameFallsBackToSessionIdPrefix) {
  EXPECT_EQ(PairingPayload("wss://r", kSecret).displayName(), "Mac (e5ad77)");
  EXPECT_EQ(PairingPayload("wss://r", kSecret, "").displayName(), "Mac (e5ad77)");
  EXPECT_EQ(PairingPayload("wss://r", kSecret, "Studio").displayName(), "Studio");
}

// qrString sorts keys alphabetically (n, s, u, v), omits n when absent and leaves "/" unescaped.
// It returns an optional, which these tests dereference.
TEST(PairingTest, QrStringSortsKeysAndLeavesSlashesPlain) {
  EXPECT_EQ(*PairingPayload("wss://relay.example/base", kSecret).qrString(),
            std::string(R"({"s":")") + kSecret + R"(","u":"wss://relay.example/base","v":1})");
  EXPECT_EQ(*PairingPayload("ws://10.0.0.1:8080", "abc", "Desk / 2").qrString(),
            R"({"n":"Desk / 2","s":"abc","u":"ws://10.0.0.1:8080","v":1})");
}

// encodeJson keeps the order v, u, s, n and escapes "/" as "\/", unlike qrString.
TEST(PairingTest, WireJsonKeepsFieldOrderAndEscapesSlashes) {
  EXPECT_EQ(PairingPayload("wss://r.example", "s").encodeJson(),
            R"({"v":1,"u":"wss:\/\/r.example","s":"s"})");
  EXPECT_EQ(PairingPayload("wss://r.example", "s", "N").encodeJson(),
            R"({"v":1,"u":"wss:\/\/r.example","s":"s","n":"N"})");
}

TEST(PairingTest, JsonRoundTrips) {
  // A version of 7, an https URL and an empty secret all round-trip, so encodeJson and decodeJson
  // do not check these contents; parse refuses such a record.
  PairingPayload versioned("https://not-checked-here", "", std::nullopt);
  versioned.v = 7;
  testing::expectRoundTrips(
      std::vector<PairingPayload>{PairingPayload("wss://relay.example", kSecret),
                                  PairingPayload("ws://127.0.0.1:9000/", "a/b", "Name \u00e9"), versioned},
      [](const PairingPayload& p) { return p.encodeJson(); }, PairingPayload::decodeJson);
}

// decodeJson requires v as a JSON integer (1.0 and "1" both fail) and u and s as strings. n may be
// missing or null but not a number, and unknown keys are ignored.
TEST(PairingTest, DecodeJsonRequiresTypedKeys) {
  struct Case {
    const char* json;
    bool ok;
  };
  const std::vector<Case> cases = {
      {R"({"v":1,"u":"wss://r","s":"x","n":null,"extra":true})", true},
      {R"({"v":1,"u":"wss://r","s":"x"})", true},
      {R"({"u":"wss://r","s":"x"})", false},
      {R"({"v":"1","u":"wss://r","s":"x"})", false},
      {R"({"v":1.0,"u":"wss://r","s":"x"})", false},
      {R"({"v":1,"s":"x"})", false},
      {R"({"v":1,"u":"wss://r"})", false},
      {R"({"v":1,"u":"wss://r","s":"x","n":3})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(PairingPayload::decodeJson(c.json).ok(), c.ok) << c.json;
}

TEST(PairingTest, ParseAcceptsItsOwnQrText) {
  for (const PairingPayload& p : {PairingPayload(std::string(Pairing::defaultSignalingBaseURL), kSecret),
                                  PairingPayload("ws://127.0.0.1:50000", "x", "Desk")}) {
    // The parsed payload must equal the original, so parse keeps every field qrString writes,
    // including the optional name.
    const auto parsed = PairingPayload::parse(*p.qrString());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, p);
  }
}

// parse accepts only v equal to 1, a non-empty s, and a u whose scheme is ws or wss in any letter
// case, followed by a host without spaces. Escaped slashes pass because the text is read as JSON.
// https, a bare host, an empty URL, a scheme with no host and a missing u are all refused.
TEST(PairingTest, ParseRefusesBadRecords) {
  struct Case {
    const char* text;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {R"({"s":"x","u":"wss://relay.example","v":1})", true},
      {R"({"s":"x","u":"WSS://relay.example","v":1})", true},
      {R"({"s":"x","u":"Ws://relay.example:80/p","v":1})", true},
      {R"({"s":"x","u":"wss:\/\/relay.example","v":1})", true},
      {"not json", false},
      {"", false},
      {R"({"s":"x","u":"wss://relay.example","v":2})", false},
      {R"({"s":"x","u":"wss://relay.example","v":0})", false},
      {R"({"s":"","u":"wss://relay.example","v":1})", false},
      {R"({"s":"x","u":"https://relay.example","v":1})", false},
      {R"({"s":"x","u":"wss://","v":1})", false},
      {R"({"s":"x","u":"relay.example","v":1})", false},
      {R"({"s":"x","u":"","v":1})", false},
      {R"({"s":"x","u":"wss://bad host","v":1})", false},
      {R"({"s":"x","v":1})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(PairingPayload::parse(c.text).has_value(), c.accepted) << c.text;
}

// The URL keeps its letter case and trailing slash, and an empty name stays an empty string rather
// than becoming absent.
TEST(PairingTest, ParseKeepsTheUrlAsWritten) {
  const auto parsed = PairingPayload::parse(R"({"s":"x","u":"WSS://Relay.Example/","v":1,"n":""})");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->u, "WSS://Relay.Example/");
  EXPECT_EQ(parsed->n, "");
}

// The signaling URL is the base as written plus "/v1/rdp/<session id>/ws?role=" and the role. The
// TURN URL maps ws to http and wss to https, matching the scheme case-insensitively, and ends in
// "/turn-credentials". An https base stays https in both URLs. A base with an invalid host yields
// nullopt for both.
TEST(PairingTest, RelayAndTurnUrls) {
  struct Case {
    std::string base;
    std::optional<std::string> relay;  // for role "host"
    std::optional<std::string> turn;
  };
  const std::string sid = kSessionId;
  const std::vector<Case> cases = {
      {"wss://relay.example", "wss://relay.example/v1/rdp/" + sid + "/ws?role=host",
       "https://relay.example/v1/rdp/" + sid + "/turn-credentials"},
      {"ws://127.0.0.1:8080", "ws://127.0.0.1:8080/v1/rdp/" + sid + "/ws?role=host",
       "http://127.0.0.1:8080/v1/rdp/" + sid + "/turn-credentials"},
      // Scheme matched case-insensitively; the rest keeps its case; a trailing slash stays doubled.
      {"WSS://Relay.Example/", "WSS://Relay.Example//v1/rdp/" + sid + "/ws?role=host",
       "https://Relay.Example//v1/rdp/" + sid + "/turn-credentials"},
      {"https://relay.example", "https://relay.example/v1/rdp/" + sid + "/ws?role=host",
       "https://relay.example/v1/rdp/" + sid + "/turn-credentials"},
      {"wss://bad host", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const PairingPayload payload(c.base, kSecret);
    EXPECT_EQ(payload.signalingURL("host"), c.relay) << c.base;
    EXPECT_EQ(payload.turnCredentialsURL(), c.turn) << c.base;
  }
  // The role is inserted exactly as given, here "viewer".
  EXPECT_EQ(PairingPayload("wss://r", kSecret).signalingURL("viewer"),
            "wss://r/v1/rdp/" + sid + "/ws?role=viewer");
}

TEST(PairingTest, DefaultRelayIsAWssUrl) {
  const std::string base(Pairing::defaultSignalingBaseURL);
  EXPECT_EQ(base.rfind("wss://", 0), 0u);
  EXPECT_TRUE(PairingPayload::parse(*PairingPayload(base, "x").qrString()));
}

}  // namespace
}  // namespace tolvek

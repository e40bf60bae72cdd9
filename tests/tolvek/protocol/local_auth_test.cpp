/*
 * Tests the shared-secret handshake helpers: proof computation, nonce generation, constant-time
 * comparison, and the small JSON frames that carry them. Known-answer vectors tie proof() to the
 * HMAC-SHA256 and base64 recipe given in the comment below, and another test checks that each
 * input changes the result. The last test runs the whole exchange. The "chal" frame carries the
 * host nonce; the "resp" frame returns the viewer nonce with a viewer-labelled proof; the "ok"
 * frame carries a host-labelled proof over the same two nonces.
 */
#include "tolvek/protocol/local_auth.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tolvek/protocol/codec_cases.h"

namespace tolvek::LocalAuth {
namespace {

// Expected values were computed outside this code base, e.g.
//   printf '%s' 'qap-xaure-i3-smmajm|<host nonce>|<viewer nonce>' | openssl dgst -sha256 -hmac '<secret>'
//   -binary | base64
constexpr const char* kSecret = "q3Jx9_Lm-2TzVb8wKcY0Ea";
constexpr const char* kHostNonce = "AAECAwQFBgcICQoLDA0ODw==";
constexpr const char* kViewerNonce = "8J+Mj/7+/f38+/r5+Pf29Q==";

// Arguments go in the order secret, label, host nonce, viewer nonce, the same order in which the
// comment's command joins the hashed fields with "|".
TEST(LocalAuthTest, ProofMatchesKnownAnswers) {
  EXPECT_EQ(proof(kSecret, viewerLabel, kHostNonce, kViewerNonce),
            "roue5ZqJ9JOoXrHKegO1aslogTFwF9I4bGk+O+94hiQ=");
  EXPECT_EQ(proof(kSecret, hostLabel, kHostNonce, kViewerNonce),
            "WCLvI8ZPyNXfjCoj2oU/GTktPoSOJXw53Qg1vEh6qfo=");
  // Non-ASCII secret used as its UTF-8 bytes; empty nonces still get both separators.
  EXPECT_EQ(proof("h\xC3\xA9llo", viewerLabel, "", ""), "GbTb4gijggVJcfHqzLfn32ZrpYMVVkTYGTz/87zEHZ0=");
}

// Pinning the lengths makes a changed label fail here even before the known answers are compared.
TEST(LocalAuthTest, LabelsHaveTheirFixedLengths) {
  EXPECT_EQ(viewerLabel.size(), 19u);
  EXPECT_EQ(hostLabel.size(), 17u);
}

// 44 characters ending in one '=' is base64 of a 32-byte SHA-256 digest. 32 bytes are ten full
// three-byte groups plus two bytes left over, giving 11 four-character groups with one pad. Each
// variant alters one input, including swapping the two nonces, so the set must hold seven distinct
// strings.
TEST(LocalAuthTest, ProofChangesWithEveryInput) {
  const std::string base = proof(kSecret, viewerLabel, kHostNonce, kViewerNonce);
  EXPECT_EQ(base.size(), 44u);
  EXPECT_EQ(base.back(), '=');
  EXPECT_EQ(proof(kSecret, viewerLabel, kHostNonce, kViewerNonce), base);

  const std::vector<std::string> variants = {
      proof("q3Jx9_Lm-2TzVb8wKcY0Eb", viewerLabel, kHostNonce, kViewerNonce),
      proof(kSecret, "qap-xaure-i3-smmajn", kHostNonce, kViewerNonce),
      proof(kSecret, viewerLabel, "BAECAwQFBgcICQoLDA0ODw==", kViewerNonce),
      proof(kSecret, viewerLabel, kHostNonce, "9J+Fb/8+/t17+/q2+Lo98G=="),
      proof(kSecret, viewerLabel, kViewerNonce, kHostNonce),  // nonces swapped
      proof(kSecret, hostLabel, kHostNonce, kViewerNonce),
  };
  std::set<std::string> distinct(variants.begin(), variants.end());
  distinct.insert(base);
  EXPECT_EQ(distinct.size(), variants.size() + 1);
}

// 16 bytes encode to 24 base64 characters: five full three-byte groups plus one leftover byte,
// whose final group gets two '=' pads. Strict decoding confirms valid base64 of exactly 16 bytes.
// Comparing two calls only rules out a constant result.
TEST(LocalAuthTest, NoncesAreSixteenRandomBytes) {
  const std::string a = randomNonce();
  const std::string b = randomNonce();
  for (const std::string& nonce : {a, b}) {
    EXPECT_EQ(nonce.size(), 24u);
    EXPECT_EQ(nonce.substr(22), "==");
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(nonce),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded.decoded.size(), 16);
  }
  EXPECT_NE(a, b);
}

// The cases cover unequal lengths in both orders, two empty strings, and strings that differ only
// after an embedded NUL, so the comparison must run over the full std::string length rather than
// stop at a terminator.
TEST(LocalAuthTest, ConstantTimeEqual) {
  const std::string p = proof(kSecret, viewerLabel, kHostNonce, kViewerNonce);
  std::string lastChanged = p;
  // Sets the last character to 'A' if it was '=', and to '=' otherwise, so it always differs from
  // p.
  lastChanged.back() = lastChanged.back() == '=' ? 'A' : '=';
  std::string firstChanged = p;
  firstChanged.front() ^= 1;
  struct Case {
    std::string a, b;
    bool equal;
  };
  const std::vector<Case> cases = {
      {p, p, true},
      {p, lastChanged, false},
      {p, firstChanged, false},
      {p, p.substr(0, p.size() - 1), false},
      {p.substr(0, p.size() - 1), p, false},
      {"", "", true},
      {"", "a", false},
      {std::string("a\0b", 3), std::string("a\0c", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(constantTimeEqual(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

// Absent optionals are omitted rather than written as null. Keys come in the order t, n, p, and
// "/" is escaped as "\/".
TEST(LocalAuthTest, FramesCarryOnlyPresentKeys) {
  EXPECT_EQ(encodeFrame({"chal", "ab/c==", std::nullopt}), R"({"t":"chal","n":"ab\/c=="})");
  EXPECT_EQ(encodeFrame({"ok", std::nullopt, "p/q="}), R"({"t":"ok","p":"p\/q="})");
  EXPECT_EQ(encodeFrame({"resp", "n", "p"}), R"({"t":"resp","n":"n","p":"p"})");
}

// Frame decoding checks types only: t must be a string, n and p must be strings or null (null
// becomes absent), and unknown keys are ignored. Whether a frame has the fields its type needs is
// left to the handshake, so a "resp" without p still decodes.
TEST(LocalAuthTest, DecodesFrames) {
  const std::vector<tolvek::testing::DecodeCase<Frame>> cases = {
      {"resp", R"({"t":"resp","n":"a\/b","p":"c"})", Frame{"resp", "a/b", "c"}},
      {"resp without p decodes; the handshake rejects it", R"({"t":"resp","n":"a"})",
       Frame{"resp", "a", std::nullopt}},
      {"nulls are absent", R"({"p":null,"n":null,"t":"ok"})", Frame{"ok", std::nullopt, std::nullopt}},
      {"unknown keys ignored", R"({"t":"chal","n":"x","v":2})", Frame{"chal", "x", std::nullopt}},
      {"signal message is not a frame", R"({"type":"waiting"})", std::nullopt},
      {"numeric t", R"({"t":1})", std::nullopt},
      {"numeric n", R"({"t":"resp","n":1,"p":"x"})", std::nullopt},
      {"array", R"(["resp"])", std::nullopt},
      {"not JSON", "resp", std::nullopt},
  };
  testing::expectDecodes(cases, decodeFrame);
}

// Includes an empty type and values built from '+', '/' and '=' to exercise escaping of base64
// characters.
TEST(LocalAuthTest, FramesRoundTrip) {
  const std::vector<Frame> frames = {
      Frame{"chal", randomNonce(), std::nullopt}, Frame{"resp", "+/==", "//++"},
      Frame{"ok", std::nullopt, proof(kSecret, hostLabel, "a", "b")}, Frame{"", std::nullopt, std::nullopt}};
  tolvek::testing::expectRoundTrips(frames, encodeFrame, decodeFrame);
}

// The whole exchange as both sides run it: each verifies the other's proof.
TEST(LocalAuthTest, HandshakeBetweenMatchingSecretsSucceeds) {
  const std::string secret = "shared-secret";
  const std::string hostNonce = randomNonce();
  const Frame chal = *decodeFrame(encodeFrame({"chal", hostNonce, std::nullopt}));

  const std::string viewerNonce = randomNonce();
  const Frame resp =
      *decodeFrame(encodeFrame({"resp", viewerNonce, proof(secret, viewerLabel, *chal.n, viewerNonce)}));
  ASSERT_TRUE(resp.n && resp.p);
  // The host recomputes the viewer proof from its own nonce and the nonce the viewer sent. The
  // same check under a different secret must fail.
  EXPECT_TRUE(constantTimeEqual(*resp.p, proof(secret, viewerLabel, hostNonce, *resp.n)));
  EXPECT_FALSE(constantTimeEqual(*resp.p, proof("other-secret", viewerLabel, hostNonce, *resp.n)));

  const Frame ok =
      *decodeFrame(encodeFrame({"ok", std::nullopt, proof(secret, hostLabel, hostNonce, *resp.n)}));
  EXPECT_TRUE(constantTimeEqual(*ok.p, proof(secret, hostLabel, *chal.n, viewerNonce)));
  // Different labels make the viewer's and the host's proofs over the same nonces differ, so one
  // cannot pass in place of the other.
  EXPECT_FALSE(constantTimeEqual(*ok.p, *resp.p));
}

}  // namespace
}  // namespace tolvek::LocalAuth

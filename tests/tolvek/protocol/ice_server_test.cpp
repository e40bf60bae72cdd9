/*
 * Tests the JSON codecs for single ICE server entries and for the ICE-servers response, then two
 * small shared pieces: the Backoff delay sequence and the LocalNet constants. Decode tables and
 * exact encoder strings fix what each codec accepts and writes, and round trips confirm that
 * encoded output decodes back to an equal value. The Backoff tests call next() and reset() in turn
 * on one object, relying on its delay state carrying over between calls.
 */
#include "tolvek/protocol/ice_server.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tolvek/protocol/backoff.h"
#include "tolvek/protocol/codec_cases.h"
#include "tolvek/protocol/local_net.h"

namespace tolvek {
namespace {

// "urls" may be a single string, which decodes to a one-element list, or an array of strings, and
// an empty array is accepted. username and credential are optional, null counts as absent, and
// unknown keys are ignored. Missing, null or mistyped urls fail, as does an array with any
// non-string element.
TEST(IceServerTest, DecodesOrRejects) {
  const std::vector<testing::DecodeCase<IceServer>> cases = {
      {"single url string", R"({"urls":"stun:127.0.0.1:3478"})", IceServer{{"stun:127.0.0.1:3478"}, {}, {}}},
      {"url array with credentials",
       R"({"urls":["turn:h:3478?transport=udp","turns:h:5349"],"username":"u","credential":"c"})",
       IceServer{{"turn:h:3478?transport=udp", "turns:h:5349"}, "u", "c"}},
      {"null credentials", R"({"urls":[],"username":null,"credential":null,"x":1})", IceServer{{}, {}, {}}},
      {"no urls", R"({"username":"u"})", std::nullopt},
      {"numeric urls", R"({"urls":5})", std::nullopt},
      {"null urls", R"({"urls":null})", std::nullopt},
      {"array with a number", R"({"urls":["stun:h",5]})", std::nullopt},
      {"numeric username", R"({"urls":"stun:h","username":5})", std::nullopt},
  };
  testing::expectDecodes(cases, decodeIceServer);
}

// The encoder always writes urls as an array, even when the decoded input used a single string, so
// both input forms decode equal but only the array form is written back. Absent credentials are
// omitted rather than written as null.
TEST(IceServerTest, EncodesUrlsAsArrayAndOmitsAbsentCredentials) {
  auto single = decodeIceServer(R"({"urls":"stun:h:3478"})");
  ASSERT_TRUE(single.ok());
  EXPECT_EQ(encodeIceServer(*single), R"({"urls":["stun:h:3478"]})");
  EXPECT_EQ(encodeIceServer({{"turn:h"}, "u/1", "c"}),
            R"({"urls":["turn:h"],"username":"u\/1","credential":"c"})");
  EXPECT_EQ(encodeIceServer({{"turn:h"}, std::nullopt, "c"}), R"({"urls":["turn:h"],"credential":"c"})");
}

// stunOnly is optional, and null also means absent. iceServers must be an array of objects, and
// one invalid server fails the whole response.
TEST(IceServersResponseTest, DecodesOrRejects) {
  const std::vector<testing::DecodeCase<IceServersResponse>> cases = {
      {"without stunOnly", R"({"iceServers":[{"urls":"stun:h"}]})",
       IceServersResponse{{{{"stun:h"}, {}, {}}}, {}}},
      {"empty list", R"({"iceServers":[],"stunOnly":true})", IceServersResponse{{}, true}},
      {"null stunOnly", R"({"iceServers":[],"stunOnly":null})", IceServersResponse{{}, std::nullopt}},
      {"no iceServers", R"({"stunOnly":false})", std::nullopt},
      {"iceServers not an array", R"({"iceServers":{"urls":"stun:h"}})", std::nullopt},
      {"one bad server", R"({"iceServers":[{"urls":"stun:h"},{"username":"u"}]})", std::nullopt},
      {"server not an object", R"({"iceServers":["stun:h"]})", std::nullopt},
      {"string stunOnly", R"({"iceServers":[],"stunOnly":"yes"})", std::nullopt},
  };
  testing::expectDecodes(cases, decodeIceServersResponse);
}

TEST(IceServersResponseTest, EncodesExactTextAndRoundTrips) {
  const IceServersResponse full{{{{"turn:127.0.0.1:3478?transport=udp", "turn:127.0.0.1:3478?transport=tcp"},
                                  "1700000000:ab",
                                  "x/Y+z="},
                                 {{"stun:127.0.0.1:3478"}, {}, {}}},
                                false};
  // The expected text fixes the key order: urls, username, credential inside each server, with
  // stunOnly after the list. A default response writes only the empty list and omits stunOnly.
  EXPECT_EQ(
      encodeIceServersResponse(full),
      R"({"iceServers":[{"urls":["turn:127.0.0.1:3478?transport=udp","turn:127.0.0.1:3478?transport=tcp"],)"
      R"("username":"1700000000:ab","credential":"x\/Y+z="},{"urls":["stun:127.0.0.1:3478"]}],"stunOnly":false})");
  EXPECT_EQ(encodeIceServersResponse({}), R"({"iceServers":[]})");

  // The last value has empty-string username and credential, which must come back present and
  // empty rather than absent.
  testing::expectRoundTrips(
      std::vector<IceServersResponse>{
          full, {}, {IceDefaults::stunOnly(), true}, {{{{"a", "b"}, "", ""}}, {}}},
      encodeIceServersResponse, decodeIceServersResponse);
}

TEST(IceDefaultsTest, OneStunServerOnPort3478WithoutCredentials) {
  const auto& servers = IceDefaults::stunOnly();
  ASSERT_EQ(servers.size(), 1u);
  ASSERT_EQ(servers[0].urls.size(), 1u);
  EXPECT_EQ(servers[0].urls[0].rfind("stun:", 0), 0u);
  EXPECT_TRUE(servers[0].urls[0].ends_with(":3478"));
  EXPECT_FALSE(servers[0].username);
  EXPECT_FALSE(servers[0].credential);
}

// next() returns the current delay and then doubles it, clamped to cap. With 1 and 30 the sequence
// is 1, 2, 4, 8, 16, then 32 clamps to 30 and stays there. An initial value above the cap is
// returned once before clamping (5, then 3). Zero stays zero, since doubling 0 gives 0. The second
// round checks that reset() restores the identical sequence.
TEST(BackoffTest, DoublesUpToTheCapAndResets) {
  struct Case {
    double initial, cap;
    std::vector<double> expected;
  };
  const std::vector<Case> cases = {
      {1, 30, {1, 2, 4, 8, 16, 30, 30, 30}},
      {5, 3, {5, 3, 3, 3}},
      {0.5, 1, {0.5, 1, 1}},
      {0, 10, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    Backoff backoff(c.initial, c.cap);
    for (int round = 0; round < 2; ++round) {
      std::vector<double> delays;
      for (size_t i = 0; i < c.expected.size(); ++i) delays.push_back(backoff.next());
      EXPECT_EQ(delays, c.expected) << "initial " << c.initial << " cap " << c.cap << " round " << round;
      backoff.reset();
    }
  }
}

// After two calls the next delay would be 4; reset() must bring it back to 1.
TEST(BackoffTest, ResetInTheMiddleStartsAgain) {
  Backoff backoff(1, 30);
  backoff.next();
  backoff.next();
  backoff.reset();
  EXPECT_EQ(backoff.next(), 1);
  EXPECT_EQ(backoff.next(), 2);
}

// Pins these constants by exact value, so changing any of them fails here.
TEST(LocalNetTest, FixedNumbers) {
  EXPECT_EQ(LocalNet::signalingPort, 50327);
  EXPECT_EQ(LocalNet::hotspotSubnetPrefix, "172.20.10.");
  EXPECT_EQ(LocalNet::hotspotHostFirst, 1);
  EXPECT_EQ(LocalNet::hotspotHostLast, 14);
}

}  // namespace
}  // namespace tolvek

// Every decoder must turn hostile bytes into an error value: no exception, no crash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tolvek/protocol/host_message.h"
#include "tolvek/protocol/ice_server.h"
#include "tolvek/protocol/input_message.h"
#include "tolvek/protocol/local_auth.h"
#include "tolvek/protocol/pairing.h"
#include "tolvek/protocol/signal_message.h"

namespace tolvek {
namespace {

std::vector<std::string> hostileInputs() {
  return {
      "",
      std::string("\0", 1),
      std::string(R"({"type":"offer","sdp":"a)") + '\0' + R"("})",
      "{\"type\":\"offer\",\"sdp\":\"\xC3\x28\"}",          // invalid UTF-8 inside a string
      "{\"kind\":\"text\",\"text\":\"\xED\xA0\x80\"}",      // encoded surrogate
      R"({"type":"offer","sdp":"\uD800"})",                 // lone surrogate escape
      "\xEF\xBB\xBF{\"type\":\"waiting\"}",                 // byte-order mark
      std::string(100000, '[') + std::string(100000, ']'),  // deep nesting
      "{\"t\":" + std::string(50000, '{'),                  // deep and unterminated
      R"({"kind":"set-display","id":1e400})",               // float overflow
      R"({"kind":"set-display","id":184467440737095516150})",
      R"({"kind":"scroll","dx":-99999999999999999999999})",
      R"({"kind":"mouse-move","x":NaN,"y":Infinity})",
      R"({"kind":"mouse-move","x":1e308,"y":-1e308})",
      R"({"v":9223372036854775808,"u":"wss://r","s":"x"})",
      R"({"v":-9223372036854775809,"u":"wss://r","s":"x"})",
      R"({"type":"ice","candidate":"c","sdpMLineIndex":-0})",
      "{\"a\":1,\"a\":2,\"type\":\"reset\",\"type\":\"bogus\"}",
      "{\"iceServers\":[{\"urls\":[" + std::string(1000, '"') + "]}]}",
  };
}

TEST(HostileInputTest, DecodersNeverThrow) {
  for (const std::string& bytes : hostileInputs()) {
    SCOPED_TRACE(bytes.substr(0, 60));
    EXPECT_NO_THROW({
      (void)decodeSignalMessage(bytes);
      (void)decodeInputMessage(bytes);
      (void)decodeHostMessage(bytes);
      (void)LocalAuth::decodeFrame(bytes);
      (void)PairingPayload::parse(bytes);
      (void)PairingPayload::decodeJson(bytes);
      (void)decodeIceServersResponse(bytes);
      (void)decodeIceServer(bytes);
    });
  }
}

TEST(HostileInputTest, InvalidTextIsRefused) {
  EXPECT_FALSE(decodeSignalMessage("{\"type\":\"offer\",\"sdp\":\"\xC3\x28\"}").ok());
  EXPECT_FALSE(decodeSignalMessage(std::string(100000, '[') + std::string(100000, ']')).ok());
  EXPECT_FALSE(decodeInputMessage(R"({"kind":"set-display","id":1e400})").ok());
  EXPECT_FALSE(decodeInputMessage(R"({"kind":"mouse-move","x":NaN,"y":0})").ok());
  EXPECT_FALSE(PairingPayload::decodeJson(R"({"v":9223372036854775808,"u":"wss://r","s":"x"})").ok());
  // The last duplicate wins, as in most JSON readers.
  EXPECT_FALSE(decodeSignalMessage("{\"type\":\"reset\",\"type\":\"bogus\"}").ok());
}

// Strings that are not UTF-8 cannot be written as JSON text; the encoder substitutes U+FFFD
// rather than failing or throwing.
TEST(HostileInputTest, EncodersReplaceInvalidUtf8) {
  const std::string replaced = std::string("a") + "\xEF\xBF\xBD" + "b";
  std::string text;
  EXPECT_NO_THROW(text = encodeHostMessage(host::Clipboard{std::string("a") + "\xFF" + "b"}));
  EXPECT_EQ(text, R"({"kind":"clipboard","text":")" + replaced + R"("})");
  auto decoded = decodeHostMessage(text);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(std::get<host::Clipboard>(*decoded).text, replaced);
}

}  // namespace
}  // namespace tolvek

/*
 * Pins the JSON wire format of two message families, input messages and host messages (display
 * lists and clipboard text). Each family is checked three ways: a decode table run through
 * expectDecodes, exact encoder output compared as strings, and value lists run through
 * expectRoundTrips so that whatever the encoder writes the decoder must accept unchanged. The
 * display tests share one sample DisplayInfo and its matching JSON text, and build malformed
 * variants by textual replacement so each refused case differs from an accepted one in a single
 * spot.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tolvek/protocol/codec_cases.h"
#include "tolvek/protocol/host_message.h"
#include "tolvek/protocol/input_message.h"

namespace tolvek {
namespace {

// Input decoding is strict about names and types. "kind" must match a lowercase hyphenated tag
// exactly, so "Scroll" fails and so does using "type" instead of "kind". Button names are
// case-sensitive strings, so "Left" and 0 both fail. Coordinates must be numbers, and an omitted
// or null button means left. Unknown keys are ignored, even ill-typed ones as in the copy-request
// case, and key order does not matter.
TEST(InputMessageTest, DecodesOrRejects) {
  // Integer fields have exact ranges. A set-display id is uint32: 4294967295 and 0 pass, while -1,
  // 4294967296 and 1.5 fail. Scroll deltas are int32: -2147483648 passes, 2147483648 and 2.5 fail,
  // and omitted or null deltas become 0.
  const std::vector<testing::DecodeCase<InputMessage>> cases = {
      {"move with integer coordinates", R"({"kind":"mouse-move","x":0,"y":1})", input::MouseMove{0.0, 1.0}},
      {"move with fractions", R"({"kind":"mouse-move","x":0.25,"y":-1e-3})", input::MouseMove{0.25, -0.001}},
      {"move without y", R"({"kind":"mouse-move","x":0.5})", std::nullopt},
      {"move with string x", R"({"kind":"mouse-move","x":"0.5","y":0})", std::nullopt},
      {"move with null x", R"({"kind":"mouse-move","x":null,"y":0})", std::nullopt},
      {"click without button is left", R"({"kind":"mouse-click","x":0.5,"y":0.5})",
       input::MouseClick{0.5, 0.5, MouseButton::left}},
      {"click with null button is left", R"({"kind":"mouse-click","x":0.5,"y":0.5,"button":null})",
       input::MouseClick{0.5, 0.5, MouseButton::left}},
      {"click with Left fails", R"({"kind":"mouse-click","x":0.5,"y":0.5,"button":"Left"})", std::nullopt},
      {"click with numeric button fails", R"({"kind":"mouse-click","x":0,"y":0,"button":0})", std::nullopt},
      {"down right", R"({"kind":"mouse-down","x":1,"y":0,"button":"right"})",
       input::MouseDown{1, 0, MouseButton::right}},
      {"up middle", R"({"button":"middle","y":0,"x":1,"kind":"mouse-up"})",
       input::MouseUp{1, 0, MouseButton::middle}},
      {"up unknown button", R"({"kind":"mouse-up","x":1,"y":0,"button":"back"})", std::nullopt},
      {"text", R"({"kind":"text","text":"héllo"})", input::Text{"héllo"}},
      {"text missing", R"({"kind":"text"})", std::nullopt},
      {"key", R"({"kind":"key","key":"enter"})", input::Key{"enter"}},
      {"key carrying text only", R"({"kind":"key","text":"enter"})", std::nullopt},
      {"paste", R"({"kind":"paste-text","text":"a\/b"})", input::PasteText{"a/b"}},
      {"paste with numeric text", R"({"kind":"paste-text","text":5})", std::nullopt},
      {"set display max", R"({"kind":"set-display","id":4294967295})", input::SetDisplay{4294967295u}},
      {"set display zero", R"({"kind":"set-display","id":0})", input::SetDisplay{0}},
      {"set display negative", R"({"kind":"set-display","id":-1})", std::nullopt},
      {"set display too large", R"({"kind":"set-display","id":4294967296})", std::nullopt},
      {"set display fractional", R"({"kind":"set-display","id":1.5})", std::nullopt},
      {"set display missing id", R"({"kind":"set-display"})", std::nullopt},
      {"copy request with extras", R"({"kind":"copy-request","text":"x","id":-1})", input::CopyRequest{}},
      {"scroll with only dy", R"({"kind":"scroll","dy":-3})", input::Scroll{0, -3}},
      {"empty scroll", R"({"kind":"scroll"})", input::Scroll{0, 0}},
      {"scroll with nulls", R"({"kind":"scroll","dx":null,"dy":null})", input::Scroll{0, 0}},
      {"scroll fractional dx", R"({"kind":"scroll","dx":2.5})", std::nullopt},
      {"scroll dx too large", R"({"kind":"scroll","dx":2147483648})", std::nullopt},
      {"scroll dy at int32 min", R"({"kind":"scroll","dy":-2147483648})", input::Scroll{0, INT32_MIN}},
      {"capitalised kind", R"({"kind":"Scroll"})", std::nullopt},
      {"type instead of kind", R"({"type":"scroll"})", std::nullopt},
      {"unknown kind", R"({"kind":"wheel"})", std::nullopt},
      {"not an object", R"(["mouse-move",0,0])", std::nullopt},
  };
  // decodeInputMessage is passed as is, so its result must offer ok(), error() and operator* as
  // expectDecodes uses them.
  testing::expectDecodes(cases, decodeInputMessage);
}

// Coordinates are always written with a fractional part (1 becomes 1.0, 0 becomes 0.0), while
// display ids and scroll deltas are written as plain integers. Buttons are written in lowercase,
// "/" is escaped as "\/", and copy-request carries no fields. Byte-for-byte comparison also pins
// the key order.
TEST(InputMessageTest, EncodesExactText) {
  const std::vector<std::pair<InputMessage, std::string>> cases = {
      {input::MouseMove{0.5, 1}, R"({"kind":"mouse-move","x":0.5,"y":1.0})"},
      {input::MouseClick{0, 0.25, MouseButton::left},
       R"({"kind":"mouse-click","x":0.0,"y":0.25,"button":"left"})"},
      {input::MouseDown{0, 0, MouseButton::middle},
       R"({"kind":"mouse-down","x":0.0,"y":0.0,"button":"middle"})"},
      {input::MouseUp{0, 0, MouseButton::right}, R"({"kind":"mouse-up","x":0.0,"y":0.0,"button":"right"})"},
      {input::Key{"/"}, R"({"kind":"key","key":"\/"})"},
      {input::SetDisplay{4294967295u}, R"({"kind":"set-display","id":4294967295})"},
      {input::CopyRequest{}, R"({"kind":"copy-request"})"},
      {input::Scroll{-1, 2}, R"({"kind":"scroll","dx":-1,"dy":2})"},
  };
  for (const auto& [message, text] : cases) EXPECT_EQ(encodeInputMessage(message), text);
}

// These values probe precision and range. 0.9999999999999999 and 0.3333333333333333 come back
// equal only if every significant digit is written. The text holds a quote, a backslash, a slash
// and a four-byte UTF-8 character. The set-display and scroll values sit at the ends of their
// integer ranges.
TEST(InputMessageTest, EveryCaseRoundTrips) {
  const std::vector<InputMessage> messages = {
      input::MouseMove{0.1, 0.9999999999999999},
      input::MouseMove{-0.5, 1.5},
      input::MouseClick{0.3333333333333333, 0.5, MouseButton::left},
      input::MouseDown{0.5, 0.5, MouseButton::right},
      input::MouseUp{0.5, 0.5, MouseButton::middle},
      input::Text{"a/b \"c\" \\ 😀"},
      input::Key{"arrow-left"},
      input::SetDisplay{0},
      input::SetDisplay{4294967295u},
      input::PasteText{"line1\nline2/3"},
      input::CopyRequest{},
      input::Scroll{INT32_MIN, INT32_MAX},
  };
  testing::expectRoundTrips(messages, encodeInputMessage, decodeInputMessage);
}

// Field order matches kSampleDisplayJson: id, name, width, height, global_x, global_y,
// pixel_width, pixel_height, is_primary. Several tests compare the two, so a change to one must be
// mirrored in the other.
DisplayInfo sampleDisplay() { return {69, "DP-1/left", 1920, 1080, -1920, 0, 3840, 2160, true}; }

// Takes the display by value so the sample itself stays untouched; the uint32-max id case uses
// this.
DisplayInfo withId(DisplayInfo d, uint32_t id) {
  d.id = id;
  return d;
}

// Slashes are written as "\/" so that this text is at once the exact encoder output and valid
// decoder input.
const char* const kSampleDisplayJson =
    R"({"id":69,"name":"DP-1\/left","width":1920,"height":1080,"global_x":-1920,"global_y":0,)"
    R"("pixel_width":3840,"pixel_height":2160,"is_primary":true})";

TEST(HostMessageTest, EncodesExactText) {
  EXPECT_EQ(
      encodeHostMessage(host::DisplaysList{{sampleDisplay()}, 69}),
      std::string(R"({"kind":"displays-list","displays":[)") + kSampleDisplayJson + R"(],"currentId":69})");
  EXPECT_EQ(encodeHostMessage(host::DisplaysList{{}, std::nullopt}),
            R"({"kind":"displays-list","displays":[],"currentId":null})");
  EXPECT_EQ(encodeHostMessage(host::Clipboard{"http://x"}), R"({"kind":"clipboard","text":"http:\/\/x"})");
}

// Display fields use snake_case keys, while the list's own "currentId" stays camelCase. The test
// checks both that each snake_case key appears and that no camelCase spelling does.
TEST(HostMessageTest, DisplayKeysAreSnakeCase) {
  const std::string text = encodeHostMessage(host::DisplaysList{{sampleDisplay()}, std::nullopt});
  for (const char* key :
       {"\"global_x\"", "\"global_y\"", "\"pixel_width\"", "\"pixel_height\"", "\"is_primary\""})
    EXPECT_NE(text.find(key), std::string::npos) << key;
  for (const char* field : {"globalX", "globalY", "pixelWidth", "pixelHeight", "isPrimary"})
    EXPECT_EQ(text.find(field), std::string::npos) << field;
}

// A displays-list message whose only display is `display`.
std::string listWith(const std::string& display) {
  // currentId is fixed at 1, which is why every expected list built with this helper carries 1
  // rather than the display's id of 69.
  return R"({"kind":"displays-list","displays":[)" + display + R"(],"currentId":1})";
}

// The sample display's JSON with `from` replaced by `to`.
std::string sampleWith(const std::string& from, const std::string& to) {
  std::string json = kSampleDisplayJson;
  // Only the first occurrence of `from` is replaced, and `from` must occur: if find returns npos,
  // std::string::replace throws std::out_of_range. Callers pass fragments that pin the intended
  // field, e.g. "1920,\"height\"" for width.
  json.replace(json.find(from), from.size(), to);
  return json;
}

// Display decoding needs every field (dropping is_primary fails) with exact types: is_primary must
// be a boolean, width must fit int32, and pixel sizes and ids must not be negative, with ids
// reaching 4294967295. Unknown keys are skipped even when they hold arrays. One bad element fails
// the whole list. A missing or null currentId decodes as nullopt, but a negative one fails.
TEST(HostMessageTest, DecodesOrRejects) {
  const std::vector<testing::DecodeCase<HostMessage>> cases = {
      {"current id null", R"({"kind":"displays-list","displays":[],"currentId":null})",
       host::DisplaysList{{}, std::nullopt}},
      {"current id missing", R"({"kind":"displays-list","displays":[]})",
       host::DisplaysList{{}, std::nullopt}},
      {"one display", listWith(kSampleDisplayJson), host::DisplaysList{{sampleDisplay()}, 1}},
      {"display with unknown key", listWith(sampleWith("\"id\"", "\"extra\":[1,2],\"id\"")),
       host::DisplaysList{{sampleDisplay()}, 1}},
      {"display without is_primary", listWith(sampleWith(",\"is_primary\":true", "")), std::nullopt},
      {"display with camelCase key", listWith(sampleWith("global_x", "globalX")), std::nullopt},
      {"display with numeric is_primary", listWith(sampleWith(":true", ":1")), std::nullopt},
      {"display with negative pixel width", listWith(sampleWith("3840", "-3840")), std::nullopt},
      {"display width above int32", listWith(sampleWith("1920,\"height\"", "2147483648,\"height\"")),
       std::nullopt},
      {"display id at uint32 max", listWith(sampleWith("69", "4294967295")),
       host::DisplaysList{{withId(sampleDisplay(), 4294967295u)}, 1}},
      {"display id negative", listWith(sampleWith("69", "-1")), std::nullopt},
      {"display that is not an object", listWith("7"), std::nullopt},
      {"second display bad",
       R"({"kind":"displays-list","displays":[)" + std::string(kSampleDisplayJson) + ",{}]}", std::nullopt},
      {"displays missing", R"({"kind":"displays-list","currentId":1})", std::nullopt},
      {"displays not an array", R"({"kind":"displays-list","displays":{}})", std::nullopt},
      {"current id negative", R"({"kind":"displays-list","displays":[],"currentId":-1})", std::nullopt},
      {"clipboard", R"({"kind":"clipboard","text":""})", host::Clipboard{""}},
      {"clipboard without text", R"({"kind":"clipboard"})", std::nullopt},
      {"unknown kind", R"({"kind":"Clipboard","text":""})", std::nullopt},
  };
  testing::expectDecodes(cases, decodeHostMessage);
}

TEST(HostMessageTest, EveryCaseRoundTrips) {
  // The extreme display shows that width, height and the global position span the full int32 range
  // including negatives, that pixel sizes span 0 to uint32 max, and that an empty name survives
  // the trip.
  DisplayInfo extreme{4294967295u, "", INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, 0, 4294967295u, false};
  const std::vector<HostMessage> messages = {
      host::DisplaysList{{}, std::nullopt},
      host::DisplaysList{{sampleDisplay(), extreme}, 4294967295u},
      host::DisplaysList{{sampleDisplay()}, std::nullopt},
      host::Clipboard{"copied/text \u00e9 \"q\""},
      host::Clipboard{""},
  };
  testing::expectRoundTrips(messages, encodeHostMessage, decodeHostMessage);
}

}  // namespace
}  // namespace tolvek

/*
 * Encodes each InputMessage alternative as a flat JSON object tagged by "kind", and decodes such
 * text back into the matching alternative. The four pointer cases share writePointer and
 * readPointer, which handle "button" only for types that have that member, so a mouse-move carries
 * just x and y. Decoding reads "kind" first, fills the chosen case through one FieldReader, and
 * checks it once at the end, so the first bad field fails the whole message. Encoding uses
 * OrderedJson so "kind" leads the output, and writes through dumpWire.
 */
#include "tolvek/protocol/input_message.h"

#include "tolvek/protocol/json_text.h"
#include "tolvek/protocol/overloaded.h"

namespace tolvek {

using json_text::FieldReader;
using json_text::OrderedJson;

namespace {

// Left is handled by falling out of the switch, so every path returns a name; any value matching
// none of the cases also comes out as "left".
const char* buttonName(MouseButton button) {
  switch (button) {
    case MouseButton::right:
      return "right";
    case MouseButton::middle:
      return "middle";
    case MouseButton::left:
      break;
  }
  return "left";
}

// Missing or null means left; anything but the three exact names fails the message.
MouseButton readButton(FieldReader& fields) {
  const std::optional<std::string> name = fields.optionalString("button");
  if (!name || *name == "left") return MouseButton::left;
  if (*name == "right") return MouseButton::right;
  if (*name == "middle") return MouseButton::middle;
  // The returned left is a placeholder: fail has recorded the error, and decodeInputMessage
  // discards the message when fields.ok() is false.
  fields.fail("unknown button");
  return MouseButton::left;
}

// The requires-expression is decided at compile time per type. For example, MouseClick{x = 1.5, y
// = 2.5, button = right} gives "kind", "x", "y", then "button":"right" in that order.
template <class Pointer>
void writePointer(OrderedJson& out, const char* kind, const Pointer& m) {
  out["kind"] = kind;
  out["x"] = m.x;
  out["y"] = m.y;
  if constexpr (requires { m.button; }) out["button"] = buttonName(m.button);
}

// A "button" key sent with a mouse-move is ignored because MouseMove has no button member. A
// missing or non-numeric x or y leaves 0 and records a failure.
template <class Pointer>
Pointer readPointer(FieldReader& fields) {
  Pointer m;
  m.x = fields.requiredDouble("x");
  m.y = fields.requiredDouble("y");
  if constexpr (requires { m.button; }) m.button = readButton(fields);
  return m;
}

}  // namespace

std::string encodeInputMessage(const InputMessage& message) {
  OrderedJson out = OrderedJson::object();
  std::visit(Overloaded{
                 [&](const input::MouseMove& m) { writePointer(out, "mouse-move", m); },
                 [&](const input::MouseClick& m) { writePointer(out, "mouse-click", m); },
                 [&](const input::MouseDown& m) { writePointer(out, "mouse-down", m); },
                 [&](const input::MouseUp& m) { writePointer(out, "mouse-up", m); },
                 [&](const input::Text& m) {
                   out["kind"] = "text";
                   out["text"] = m.text;
                 },
                 [&](const input::Key& m) {
                   out["kind"] = "key";
                   out["key"] = m.key;
                 },
                 [&](const input::SetDisplay& m) {
                   out["kind"] = "set-display";
                   out["id"] = m.id;
                 },
                 [&](const input::PasteText& m) {
                   out["kind"] = "paste-text";
                   out["text"] = m.text;
                 },
                 [&](const input::CopyRequest&) { out["kind"] = "copy-request"; },
                 [&](const input::Scroll& m) {
                   out["kind"] = "scroll";
                   out["dx"] = m.dx;
                   out["dy"] = m.dy;
                 },
             },
             message);
  return json_text::dumpWire(out);
}

Result<InputMessage> decodeInputMessage(std::string_view utf8) {
  using R = Result<InputMessage>;
  // Malformed text or a non-object fails here, before any field is read.
  auto parsed = json_text::parseObject(utf8);
  if (!parsed) return R::failure(parsed.error());
  FieldReader fields(*parsed);
  const std::string kind = fields.requiredString("kind");
  // "kind" is checked before dispatch, so a missing or non-string kind reports that problem rather
  // than "unknown kind".
  if (!fields.ok()) return R::failure(fields.error());

  InputMessage message;
  if (kind == "mouse-move") {
    message = readPointer<input::MouseMove>(fields);
  } else if (kind == "mouse-click") {
    message = readPointer<input::MouseClick>(fields);
  } else if (kind == "mouse-down") {
    message = readPointer<input::MouseDown>(fields);
  } else if (kind == "mouse-up") {
    message = readPointer<input::MouseUp>(fields);
  } else if (kind == "text") {
    message = input::Text{fields.requiredString("text")};
  } else if (kind == "key") {
    message = input::Key{fields.requiredString("key")};
  } else if (kind == "set-display") {
    // The id must be a JSON integer from 0 to the uint32_t maximum; -1, 2.0 and "2" all fail the
    // message.
    message = input::SetDisplay{fields.requiredInt<uint32_t>("id")};
  } else if (kind == "paste-text") {
    message = input::PasteText{fields.requiredString("text")};
  } else if (kind == "copy-request") {
    message = input::CopyRequest{};
  } else if (kind == "scroll") {
    input::Scroll scroll;
    // Each delta defaults to 0 when absent or null. A fractional value or one outside int32_t
    // still fails the message.
    scroll.dx = fields.optionalInt<int32_t>("dx").value_or(0);
    scroll.dy = fields.optionalInt<int32_t>("dy").value_or(0);
    message = scroll;
  } else {
    // Any other kind string, including a different letter case, is rejected.
    return R::failure("unknown kind");
  }
  // This one check covers the field reads of whichever case ran; keys the case does not read are
  // ignored.
  if (!fields.ok()) return R::failure(fields.error());
  return message;
}

}  // namespace tolvek

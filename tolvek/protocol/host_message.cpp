/*
 * Converts host-to-viewer messages between the HostMessage variant and JSON text. Encoding visits
 * the variant, writes "kind" and, for a display list, each display as a snake_case object via
 * displayJson. Decoding parses one object, reads "kind", then fills the matching alternative
 * through a FieldReader; readDisplay reports into that same reader, so a single ok() check at the
 * end covers every field.
 */
#include "tolvek/protocol/host_message.h"

#include "tolvek/protocol/json_text.h"
#include "tolvek/protocol/overloaded.h"

namespace tolvek {

using json_text::FieldReader;
using json_text::Json;
using json_text::optionalOrNull;
using json_text::OrderedJson;

namespace {

OrderedJson displayJson(const DisplayInfo& d) {
  OrderedJson out = OrderedJson::object();
  out["id"] = d.id;
  out["name"] = d.name;
  out["width"] = d.width;
  out["height"] = d.height;
  out["global_x"] = d.globalX;
  out["global_y"] = d.globalY;
  out["pixel_width"] = d.pixelWidth;
  out["pixel_height"] = d.pixelHeight;
  out["is_primary"] = d.isPrimary;
  return out;
}

// Every key is required; a bad element fails through `outer`, which carries the message's error.
DisplayInfo readDisplay(const Json& element, FieldReader& outer) {
  if (!element.is_object()) {
    outer.fail("display is not an object");
    return {};
  }
  FieldReader fields(element);
  DisplayInfo d;
  d.id = fields.requiredInt<uint32_t>("id");
  d.name = fields.requiredString("name");
  d.width = fields.requiredInt<int32_t>("width");
  d.height = fields.requiredInt<int32_t>("height");
  d.globalX = fields.requiredInt<int32_t>("global_x");
  d.globalY = fields.requiredInt<int32_t>("global_y");
  d.pixelWidth = fields.requiredInt<uint32_t>("pixel_width");
  d.pixelHeight = fields.requiredInt<uint32_t>("pixel_height");
  d.isPrimary = fields.requiredBool("is_primary");
  // The inner reader's error gets a prefix: a display missing "name" fails the message with
  // "display: " followed by that reader's message.
  if (!fields.ok()) outer.fail("display: " + fields.error());
  return d;
}

}  // namespace

std::string encodeHostMessage(const HostMessage& message) {
  OrderedJson out = OrderedJson::object();
  std::visit(Overloaded{
                 [&](const host::DisplaysList& m) {
                   out["kind"] = "displays-list";
                   OrderedJson displays = OrderedJson::array();
                   for (const DisplayInfo& d : m.displays) displays.push_back(displayJson(d));
                   out["displays"] = std::move(displays);
                   out["currentId"] = optionalOrNull(m.currentId);
                 },
                 [&](const host::Clipboard& m) {
                   out["kind"] = "clipboard";
                   out["text"] = m.text;
                 },
             },
             message);
  return json_text::dumpWire(out);
}

Result<HostMessage> decodeHostMessage(std::string_view utf8) {
  using R = Result<HostMessage>;
  auto parsed = json_text::parseObject(utf8);
  if (!parsed) return R::failure(parsed.error());
  FieldReader fields(*parsed);
  const std::string kind = fields.requiredString("kind");
  if (!fields.ok()) return R::failure(fields.error());

  HostMessage message;
  if (kind == "displays-list") {
    host::DisplaysList list;
    if (const Json* displays = fields.requiredArray("displays")) {
      for (const Json& element : *displays) {
        list.displays.push_back(readDisplay(element, fields));
        // Stops at the first bad display; the partial list is never returned, because the ok()
        // check below then fails.
        if (!fields.ok()) break;
      }
    }
    // This read still runs after a failed display, but the failure already recorded makes the
    // check below return an error.
    list.currentId = fields.optionalInt<uint32_t>("currentId");
    message = std::move(list);
  } else if (kind == "clipboard") {
    message = host::Clipboard{fields.requiredString("text")};
  } else {
    // Any kind string other than the two handled ones fails decoding.
    return R::failure("unknown kind");
  }
  if (!fields.ok()) return R::failure(fields.error());
  return message;
}

}  // namespace tolvek
